// English. Count-dependent texts are held as "_one" and "_other" forms.
export const enUS = {
  "adbExplorer": {
    "allFiles": "All Files",
    "clipboard": "Clipboard",
    "closeEditor": "Close Editor",
    "copy": "Copy",
    "cut": "Cut",
    "delete": "Delete",
    "device": "Device",
    "download": "Download",
    "downloadFolder": "Download Folder",
    "dropToUpload": "Drop files to upload",
    "edit": "Edit",
    "emptyDirectory": "Empty directory",
    "error": {
      "createFolder": "Failed to create folder",
      "delete": "Failed to delete",
      "download": "Failed to download",
      "listDirectory": "Failed to list directory",
      "open": "Failed to open",
      "paste": "Failed to paste",
      "rename": "Failed to rename",
      "root": "Failed to get root permission",
      "save": "Failed to save",
      "upload": "Failed to upload"
    },
    "file": "File",
    "fileName": "Name",
    "filePath": "Path",
    "filePermissions": "Permissions",
    "files": "files",
    "fileSize": "Size",
    "folder": "Folder",
    "folders": "folders",
    "getRoot": "Get Root Permission",
    "goToParent": "Go to parent directory",
    "modifiedTime": "Modified",
    "newFolder": "New Folder",
    "noDevice": "No Device",
    "noDeviceSelected": "Please select an ADB device first",
    "open": "Open",
    "openFolder": "Open Folder",
    "paste": "Paste",
    "properties": "Properties",
    "refresh": "Refresh Devices",
    "refreshFiles": "Refresh Files",
    "rename": "Rename",
    "rootEnabled": "Root permission enabled",
    "selectDevice": "Select device...",
    "selectExportPath": "Select Export Path",
    "selectFile": "Select File",
    "selectFolder": "Select Folder",
    "serverNotRunning": {
      "description": "Please make sure ADB server is running, or start ADB service manually",
      "retry": "Retry",
      "title": "ADB Server Not Running"
    },
    "type": "Type",
    "unsavedChanges": "You have unsaved changes. Are you sure you want to close?",
    "uploadFile": "Upload File",
    "uploadFolder": "Upload Folder"
  },
  "common": {
    "add": "Add",
    "browse": "Browse",
    "cancel": "Cancel",
    "copy": "Copy",
    "delete": "Delete",
    "edit": "Edit",
    "extract": "Extract",
    "loading": "Loading...",
    "no": "No",
    "notSelected": "Not Selected",
    "refresh": "Refresh",
    "run": "Run",
    "save": "Save",
    "saving": "Saving...",
    "scanning": "Scanning...",
    "yes": "Yes"
  },
  "device": {
    "downloadBoot": {
      "boot0Boot1Complete": "Boot0/Boot1 download complete",
      "boot0Complete": "Boot0 download complete",
      "boot0Image": "Boot0 image: {{maintype}}/{{subtype}}",
      "boot0NotFound": "Boot0 image not found: {{subtype}}",
      "boot0NotFoundFallback": "Boot0 image {{subtype}} not found, trying fallback: {{fallback}}",
      "boot0Size": "Boot0 size: {{size}} bytes",
      "boot0VerifyStatus": "Boot0 verify status: {{status}}",
      "boot1Complete": "Boot1 download complete",
      "boot1Image": "Boot1 image: {{maintype}}/{{subtype}}",
      "boot1NotFound": "Boot1 image not found: {{subtype}}",
      "boot1Size": "Boot1 size: {{size}} bytes",
      "boot1VerifyStatus": "Boot1 verify status: {{status}}",
      "downloadBoot0": "Download Boot0",
      "downloadBoot1": "Download Boot1",
      "downloadingBoot0": "Downloading Boot0...",
      "downloadingBoot1": "Downloading Boot1...",
      "secureType": "Secure type: {{type}}",
      "startBoot0": "Starting Boot0 download...",
      "startBoot0Boot1": "Starting Boot0 and Boot1 download...",
      "startBoot1": "Starting Boot1 download...",
      "storageTypeLog": "Storage type: {{type}}",
      "transferringBoot0": "Transferring Boot0...",
      "transferringBoot1": "Transferring Boot1...",
      "unsupportedBootMode": "Unsupported boot mode: {{mode}}",
      "unsupportedSecureType": "Unsupported secure type: {{type}}",
      "unsupportedStorageType": "Unsupported storage type: {{type}}",
      "verifyingBoot0": "Verifying Boot0...",
      "verifyingBoot1": "Verifying Boot1..."
    },
    "downloadEraseFlag": {
      "complete": "Erase flag sent complete",
      "completedSuccess": "Erase flag download successful",
      "completedUnverified": "Erase flag download completed but verification did not confirm success",
      "gotCrc32Flag": "Erase flag verification got CRC32 valid flag",
      "sending": "Sending erase flag",
      "sendingMode": "Sending erase flag ({{mode}}) to device...",
      "transferring": "Transferring erase flag",
      "verifyFailed": "Erase flag verification failed with status: {{status}}",
      "verifying": "Verifying erase flag",
      "verifyingAttempt": "Verifying erase flag, attempt {{attempt}}...",
      "verifyStatus": "Erase flag verification status: {{status}}",
      "verifySuccess": "Erase flag verification successful"
    },
    "downloadMbr": {
      "complete": "MBR download complete",
      "completedSuccess": "MBR download successful",
      "completedUnverified": "MBR download completed but verification did not confirm success",
      "downloadingBytes": "Downloading {{size}} bytes MBR to device...",
      "erasingAndDownloading": "Waiting for Flash erase and downloading MBR",
      "gotCrc32Flag": "MBR verification got CRC32 valid flag",
      "invalidMbr": "Invalid MBR data: magic number mismatch",
      "readingFile": "Reading MBR file...",
      "verifyFailed": "MBR verification failed with status: {{status}}",
      "verifying": "Verifying MBR",
      "verifyingAttempt": "Verifying MBR download, attempt {{attempt}}...",
      "verifyStatus": "MBR verification status: {{status}}",
      "verifySuccess": "MBR verification successful",
      "waitingErase": "Waiting for Flash erase && downloading MBR"
    },
    "downloadUboot": {
      "boardConfigInfo": "BOARD_CONFIG_BIN size: {{size}} bytes, write addr: {{addr}}",
      "boardConfigNotFound": "Board config program BOARD_CONFIG_BIN not found in image, skip downloading",
      "complete": "U-Boot download complete",
      "downloading": "Downloading U-Boot",
      "downloadingBytes": "Downloading {{size}} bytes U-Boot to device...",
      "dtbInfo": "DTB size: {{size}} bytes, write addr: {{addr}}",
      "dtbNotFound": "DTB not found in image, skip downloading",
      "executing": "Executing U-Boot",
      "resetTimeout": "Resetting FEL write timeout to default",
      "settingTimeout": "Setting write timeout to {{secs}} seconds for {{size}} bytes",
      "sysconfigInfo": "SYS_CONFIG_BIN00 size: {{size}} bytes, write addr: {{addr}}",
      "transferring": "Transferring U-Boot",
      "transferringBoardConfig": "Transferring board config",
      "ubootInfo": "U-Boot magic: {{magic}}, run_addr: {{addr}}",
      "workModeInfo": "Work mode: {{mode}}, Storage type: {{storage}}"
    },
    "initDRAM": {
      "complete": "DRAM initialization complete",
      "deviceNotFound": "Flash failed, FES run failed, device not found",
      "downloadingFes": "Downloading FES program",
      "failed": "DRAM initialization failed",
      "fesRunFailed": "Flash failed, FES run failed, please check if firmware matches the chip",
      "waitingDram": "Waiting for DRAM initialization",
      "waitingDramTime": "Waiting for DRAM initialization ({{time}}s)"
    },
    "setDeviceNextMode": {
      "failed": "Failed to set device mode: {{error}}",
      "keepCurrentState": "Device will keep current state after flashing",
      "settingMode": "Setting device next mode: {{action}} ({{mode}})",
      "willPoweroff": "Device will power off automatically after flashing",
      "willReboot": "Device will reboot automatically after flashing"
    },
    "setUbifsInterface": {
      "checking": "Checking if partition \"{{name}}\" is UBIFS...",
      "failed": "Failed to set UBIFS interface for partition: {{name}}, error: {{error}}",
      "found": "Found UBIFS partition: {{name}}",
      "noPartitions": "No partitions to check",
      "notFound": "No UBIFS partition found, using default EXT4 interface",
      "sdcardSkip": "SD card storage does not need UBIFS interface setup",
      "success": "Successfully set UBIFS interface for partition: {{name}}"
    }
  },
  "deviceScanner": {
    "devicesFound_one": "{{count}} device found",
    "devicesFound_other": "{{count}} devices found",
    "noDeviceFound": "No device found",
    "scanFailed": "Failed to scan devices: {{error}}",
    "scanning": "Scanning devices...",
    "selectFailed": "Failed to select device: {{error}}",
    "statusReady": "Ready",
    "statusUnknown": "Unknown"
  },
  "efelGui": {
    "deviceSelect": "Device Selection",
    "execJump": {
      "entryAddr": "Entry Address",
      "exec": "Execute Jump",
      "executing": "Executing...",
      "title": "Execute Jump"
    },
    "initMemory": {
      "imageFile": "Image File",
      "running": "Running...",
      "selectImagePlaceholder": "Select img/bin file...",
      "title": "Initialize Memory"
    },
    "log": {
      "noLog": "No Log",
      "title": "Operation Log"
    },
    "logMessages": {
      "devicesFound_one": "{{count}} device found",
      "devicesFound_other": "{{count}} devices found",
      "disasmFailed": "Disassembly failed: {{error}}",
      "disasmWarning": "Disassembly warning: {{error}}",
      "dramInitFailed": "DRAM initialization failed",
      "execFailed": "Execution failed: {{error}}",
      "execJump": "Execute jump: {{addr}}",
      "execSuccess": "Execution success",
      "fesNotFound": "FES program not found in boot image, please select a valid boot image",
      "fileSelected": "File selected: {{path}}",
      "imageSelected": "Image selected: {{path}}",
      "initComplete": "Initialization complete",
      "initFailed": "Initialization failed: {{error}}",
      "initMemory": "Initializing memory...",
      "initTimeout": "Initialization timeout",
      "invalidAddress": "Invalid address",
      "invalidLength": "Invalid length (1-65536)",
      "loadImageFailed": "Failed to load image file",
      "noDataToSave": "No data to save",
      "noDeviceFound": "No device found",
      "readFailed": "Read failed: {{error}}",
      "readMemory": "Read memory: {{addr}}, length: {{len}}",
      "readSuccess": "Read success: {{len}} bytes",
      "savedTo": "Saved to: {{path}}",
      "saveFailed": "Save failed: {{error}}",
      "scanFailed": "Scan failed: {{error}}",
      "scanning": "Scanning devices...",
      "selectDeviceFailed": "Failed to select device: {{error}}",
      "selectDeviceFirst": "Please select a device first",
      "selected": "Selected: {{name}} [{{mode}}]",
      "selectFileFirst": "Please select a file first",
      "selectImageFirst": "Please select an image file first",
      "writeFailed": "Write failed: {{error}}",
      "writeFileToMemory": "Write file to memory: {{addr}}",
      "writeSuccess": "Write success: {{len}} bytes"
    },
    "memoryRead": {
      "reading": "Reading...",
      "readLength": "Read Length",
      "readMemory": "Read Memory",
      "save": "Save",
      "saveTitle": "Save Memory Data",
      "startAddr": "Start Address",
      "title": "Memory Read"
    },
    "memoryView": {
      "disasm": "Disasm:",
      "off": "Off",
      "placeholder": "Read memory to display data",
      "title": "Memory View"
    },
    "memoryWrite": {
      "selectFile": "Select File",
      "selectFilePlaceholder": "Select file...",
      "targetAddr": "Target Address",
      "title": "Memory Write",
      "writeMemory": "Write Memory",
      "writing": "Writing..."
    },
    "noDevice": "No Device Found",
    "popup": {
      "initTimeoutMsg": "Device initialization timeout, please check device connection",
      "scanTimeoutMsg": "Device scan timeout, please check device status. This is usually caused by device freeze. You can power cycle the device",
      "timeoutMsg": "Device response timeout, please check device connection or reselect device",
      "timeoutTitle": "Operation Timeout",
      "unsupportedMsg": "Current device mode is \"{{mode}}\", only FEL mode is supported",
      "unsupportedTitle": "Unsupported Mode"
    },
    "scanDevice": "Scan Devices",
    "status": {
      "connecting": "Connecting",
      "ready": "Ready",
      "timeout": "Timeout",
      "unknown": "Unknown",
      "unsupported": "Unsupported"
    }
  },
  "errorHandler": {
    "deviceBusy": {
      "message": "Device is occupied by another operation.\n\nPlease wait for current operation to complete before trying again.",
      "title": "Device Busy"
    },
    "deviceNotFound": {
      "message": "No Allwinner device detected.\n\nPlease confirm:\n1. Device is connected to computer via USB\n2. Device has entered FEL mode (usually requires holding specific button while powering on)\n3. USB cable is properly connected",
      "title": "Device Not Found"
    },
    "deviceNotReady": {
      "message": "Device is not ready yet.\n\nPlease wait for device initialization to complete before trying again.",
      "title": "Device Not Ready"
    },
    "invalidDeviceMode": {
      "message": "Current device mode does not support this operation.\n\nPlease ensure device is in correct mode (FEL or FES mode).",
      "title": "Invalid Device Mode"
    },
    "timeout": {
      "message": "Operation timeout, please check device connection",
      "title": "Operation Timeout"
    },
    "unknownError": {
      "message": "An unknown error occurred. Please check the logs for details.",
      "title": "Unknown Error"
    },
    "usbError": {
      "message": "A USB communication error occurred. Please check the device connection.",
      "title": "USB Error"
    },
    "usbInit": {
      "message": "Unable to initialize USB driver. This may be due to driver mismatch or driver not installed\n\nPossible solutions:\n1. Check if USB driver is correctly installed\n2. Try changing USB driver type (Settings → Device Settings → USB Driver)\n3. Replug the USB device\n4. Restart the application",
      "title": "USB Initialization Failed"
    },
    "usbOpen": {
      "message": "Unable to open USB device.\n\nPossible solutions:\n1. Device may be occupied by another program, please close other flashing tools\n2. Try changing USB driver type (Settings → Device Settings → USB Driver)\n3. Windows users: If using libusb, use Zadig to install libusb driver\n4. Windows users: If using WinUSB, ensure device uses vendor driver",
      "title": "Cannot Open Device"
    },
    "usbTimeout": {
      "message": "USB communication timeout.\n\nPossible solutions:\n1. Device may not be responding correctly, please reset device\n2. Check if USB connection is stable\n3. Try re-entering FEL mode",
      "title": "USB Communication Timeout"
    },
    "usbTransfer": {
      "message": "USB data transfer failed.\n\nPossible solutions:\n1. Change USB port (recommend using motherboard direct USB port)\n2. Change USB cable\n3. Avoid using USB hubs\n4. Check if device has sufficient power",
      "title": "USB Transfer Failed"
    }
  },
  "firmwareDownloader": {
    "description": "Flash Allwinner format firmware image to development board",
    "deviceList": {
      "flashing": "Flash",
      "noDevice": "No Device Found",
      "selectDevice": "Select Device",
      "title": "Device List"
    },
    "firmwareInfo": {
      "debugOff": "Off",
      "debugOn": "On",
      "debugPrint": "Debug Print:",
      "filePath": "File Path:",
      "imageSize": "Image Size:",
      "secureFirmware": "Secure Firmware:",
      "secureOff": "NO",
      "secureOn": "YES",
      "selectFirmware": "Select Firmware",
      "storageType": "Storage Type:",
      "title": "Firmware Selection",
      "twi": "TWI:",
      "twiPort": "TWI Port:",
      "uartBaudRate": "UART Baud Rate:",
      "uartPort": "UART IO:"
    },
    "flashConfig": {
      "completed": "Completed",
      "noFirmware": "No Firmware Loaded",
      "partitionsToFlash": "Partitions to Flash",
      "selectPartitions": "Select Partitions to Flash",
      "title": "Flash Configuration"
    },
    "flashControl": {
      "cancelFlash": "Cancel Flash",
      "cancelling": "Cancelling...",
      "cancellingFlash": "Cancelling Flash...",
      "controlTitle": "Flash Control",
      "optionsTitle": "Options",
      "postFlashAction": "Post Flash Action",
      "speed": "Speed",
      "startFlash": "Start Flash",
      "verifyDownload": "Verify Downloaded Image",
      "waiting": "Waiting"
    },
    "flashLog": {
      "noLog": "No Log",
      "title": "Flash Log"
    },
    "log": {
      "devicePlugged": "Device plugged in",
      "deviceUnplugged": "Device unplugged"
    },
    "title": "Allwinner Firmware Flash"
  },
  "firmwareLoader": {
    "boot0": {
      "checksum": "Checksum:",
      "length": "Length:",
      "magic": "Magic:",
      "platform": "Platform:",
      "retAddr": "Return Address:",
      "runAddr": "Run Address:",
      "title": "Boot0 Information"
    },
    "description": "Load and parse Allwinner format firmware image, extract partition data",
    "dtb": {
      "deviceTree": "Device Tree",
      "loading": "Loading Device Tree...",
      "model": "Model:",
      "openTree": "Open Device Tree"
    },
    "errors": {
      "extractFailed": "Failed to extract partition {{name}} data",
      "extractFileFailed": "Failed to extract file {{filename}} data",
      "loadFailed": "Failed to load image file",
      "noDownloadFile": "Partition {{name}} has no associated download file",
      "saveComplete": "Save Complete",
      "saved": "File saved to: {{path}}",
      "saveFailed": "Failed to save file:"
    },
    "fileList": {
      "action": "Action",
      "filename": "Filename",
      "function": "Function",
      "mainType": "Main Type",
      "originalSize": "Original Size",
      "storedSize": "Stored Size",
      "subType": "Sub Type",
      "title": "Binary Package File List"
    },
    "filePath": "File Path:",
    "imageInfo": {
      "encrypted": "Encrypted:",
      "fileCount": "File Count:",
      "fullSize": "Full Image Size:",
      "partitionSize": "Partition Size:",
      "title": "Image Information"
    },
    "mbr": {
      "address": "Address",
      "crc32": "CRC32:",
      "lengthBytes": "Length (Bytes)",
      "lengthSector": "Length (Sectors)",
      "magic": "Magic:",
      "name": "Name",
      "partitionCount": "Partition Count:",
      "partitions": "MBR Partitions",
      "readonly": "Read-Only",
      "title": "MBR Information",
      "version": "Version:"
    },
    "openImage": "Open Image File",
    "partitionTable": {
      "action": "Action",
      "downloadFile": "Download File",
      "flags": "Flags",
      "flagsLegend": {
        "E": "E = Encrypt",
        "K": "K = KeyData",
        "none": "- = None",
        "R": "R = Read-Only",
        "V": "V = Verify"
      },
      "name": "Name",
      "sizeBytes": "Size (Bytes)",
      "sizeSector": "Size (Sectors)",
      "title": "Partition Table",
      "userType": "User Type"
    },
    "sysConfig": {
      "baudRate": "Baud Rate:",
      "debugPrint": "Debug Print:",
      "i2cConfig": "I2C Configuration",
      "i2cPort": "I2C Port:",
      "rxPin": "RX Pin:",
      "sclPin": "SCL Pin:",
      "sdaPin": "SDA Pin:",
      "storageType": "Storage Type:",
      "title": "System Configuration",
      "txPin": "TX Pin:",
      "uartConfig": "UART Configuration",
      "uartPort": "UART Port:"
    },
    "title": "Firmware Image Parser",
    "uboot": {
      "length": "Length:",
      "magic": "Magic:",
      "platform": "Platform:",
      "runAddr": "Run Address:",
      "title": "U-Boot Information",
      "version": "Version:",
      "workMode": "Work Mode:"
    }
  },
  "flashManager": {
    "adbHandler": {
      "modeStillWaiting": "Device mode still {{mode}}, waiting for retry...",
      "notSwitchedYet": "Device not yet switched to FEL mode ({{retry}}/{{max}}), waiting 1 second before retry...",
      "preparingFlash": "FEL mode: Preparing to flash...",
      "rebootEfexFailed": "Failed to send reboot efex command",
      "rebootEfexSent": "Reboot efex command sent",
      "reconnectFailed": "Device reconnection failed, unable to switch to FEL mode",
      "sendingRebootEfex": "Sending reboot efex command...",
      "switchedToFel": "Device switched to FEL mode",
      "waitingFelMode": "Waiting for device to enter FEL mode..."
    },
    "adbScanFailed": "Failed to scan ADB devices",
    "alreadyFlashing": "A flash task is already in progress",
    "cancelled": "Operation cancelled",
    "cancellingFlash": "Cancelling flash...",
    "deviceMode": "Device mode: {{mode}}",
    "deviceOpened": "Device opened",
    "devicesFound_one": "{{count}} device found",
    "devicesFound_other": "{{count}} devices found",
    "efexScanFailed": "Failed to scan EFEX devices",
    "encryptedImage": "This image is encrypted, encrypted images are not supported",
    "errors": {
      "deviceNotReady": "Device not ready",
      "selectDeviceFirst": "Please select a device first",
      "selectFirmwareFirst": "Please select a firmware file first"
    },
    "felHandler": {
      "boardConfigFound": "Found board config program, size: {{size}} bytes",
      "boardConfigNotFound": "Board config program BOARD_CONFIG_BIN not found in image",
      "downloadUboot": "Downloading U-Boot program...",
      "dramInitFailed": "DRAM initialization failed",
      "dramInitSuccess": "DRAM initialization successful",
      "dtbFound": "Found DTB program, size: {{size}} bytes",
      "dtbNotFound": "DTB not found in image, please check if firmware contains DTB_CONFIG000000 program",
      "fesFound": "Found FES program, size: {{size}} bytes",
      "fesNotFound": "FES program not found in image",
      "initDram": "Initializing DRAM...",
      "modeStillWaiting": "Device mode is still {{mode}}, waiting for retry...",
      "needLoadFes": "Device is in FEL mode, need to load FES and initialize DRAM first",
      "notSwitchedYet": "Device not switched to FES mode yet ({{retry}}/{{max}}), waiting 1 second before retry...",
      "preparingFlash": "FES mode: Preparing to flash...",
      "reconnectFailed": "Device reconnection failed, unable to switch to FES mode",
      "reconnectFailedDetails": "Possible causes:\n1. Board connection lost\n2. Board storage initialization failed\n3. Board is stuck\n4. Virtual machine did not rebind USB\n\nPlease connect serial port and check serial logs for details",
      "switchedToFes": "Device switched to FES mode",
      "sysconfigFound": "Found system config program, size: {{size}} bytes",
      "sysconfigNotFound": "System config program SYS_CONFIG_BIN00 not found in image",
      "ubootDownloadFailed": "U-Boot download failed",
      "ubootDownloadSuccess": "U-Boot download successful, device will switch to FES mode",
      "ubootFound": "Found U-Boot program, size: {{size}} bytes",
      "ubootNotFound": "U-Boot program not found in image",
      "waitingReenumerate": "Waiting for device re-enumeration..."
    },
    "fesHandler": {
      "allPartitionsComplete": "All partitions flash complete, total size: {{size}}",
      "boot0Failed": "Boot0 download failed",
      "boot1Failed": "Boot1 download failed",
      "bootComplete": "Boot download complete",
      "bootMode": "Boot mode: {{mode}}",
      "eraseFlagFailed": "Failed to send erase flag",
      "eraseFlagSuccess": "Erase flag sent successfully",
      "eraseOnlyComplete": "Erase only complete",
      "fesFlashComplete": "FES flash complete",
      "firmwareStorageType": "Firmware storage type: {{type}}",
      "mbrDataErrorMsg": "Cannot get MBR data",
      "mbrDataErrorTitle": "MBR Data Error",
      "mbrFlashSuccess_one": "MBR flash successful ({{count}} partition)",
      "mbrFlashSuccess_other": "MBR flash successful ({{count}} partitions)",
      "mbrVerifyFailed": "MBR verification failed",
      "noPartitionsToDownload": "No partitions to download",
      "partitionFlashFailed": "Partition flash failed",
      "partitionImageNotFound": "Cannot find partition {{name}} image file: {{filename}}",
      "partitionNoDownloadFile": "Partition {{name}} has no associated download file",
      "partitionsToFlash_one": "{{count}} partition to flash",
      "partitionsToFlash_other": "{{count}} partitions to flash",
      "setModeFailed": "Failed to set device mode",
      "skipPartitionNotInList": "Skipping partition (not in selection list): {{name}}",
      "skipUserDataPartition": "Skipping user data partition: {{name}}",
      "storageMismatchDeviceSpinor": "Device is SPI NOR type, but firmware storage type is {{firmware}}, cannot flash",
      "storageMismatchFirmwareSpinor": "Firmware is SPI NOR type, but device storage type is {{device}}, cannot flash",
      "storageMismatchTitle": "Storage Type Mismatch",
      "storageSize": "Storage size: {{size}}",
      "storageType": "Storage type: {{type}}",
      "ubifsInterfaceFailed": "Failed to set UBIFS interface",
      "usingCustomFile": "Using custom file for partition {{name}}: {{path}}",
      "waitingForErase": "Waiting for Flash erase..."
    },
    "flashCancelled": "Flash cancelled",
    "flashComplete": "Flash complete",
    "flashFailed": "Flash failed: {{error}}",
    "flashFailedTitle": "Flash Failed",
    "flashMode": "Flash mode: {{mode}}",
    "imageLoaded": "Image file loaded successfully",
    "loadImageFailed": "Failed to load image file",
    "noDevicesFound": "No flashable devices found",
    "openingDevice": "Opening device...",
    "parsingImage": "Parsing image file...",
    "partitionDeselected": "Deselected partition: {{name}}",
    "partitionSelected": "Selected partition: {{name}}",
    "preparingFlash": "Preparing to flash...",
    "scanningDevices": "Scanning devices...",
    "stages": {
      "complete": "Complete",
      "downloadBoot": "Downloading Boot",
      "downloadUboot": "Downloading U-Boot",
      "fesFlash": "Flashing",
      "flashMbr": "Flashing MBR",
      "flashPartitions": "Flashing Partitions",
      "initDram": "Initializing DRAM",
      "loadImage": "Loading Image",
      "openDevice": "Opening Device",
      "prepareFes": "Preparing FES",
      "prepareFlash": "Preparing Flash",
      "queryBootMode": "Querying Boot Mode",
      "queryStorageInfo": "Querying Storage Info",
      "sendEraseFlag": "Sending Erase Flag",
      "setDeviceMode": "Setting Device Mode",
      "waitReconnect": "Waiting for Reconnect"
    },
    "startFlash": "Starting flash: {{path}}",
    "targetDevice": "Target device: {{name}} ({{mode}})",
    "unsupportedMode": "Unsupported device mode: {{mode}}"
  },
  "flashMode": {
    "bootloader": "Bootloader Flash",
    "erase_only": "Erase Flash Only",
    "full_erase": "Full Erase Flash",
    "keep_data": "Keep Data Flash",
    "partition": "Partition Flash",
    "partition_erase": "Partition Erase Flash"
  },
  "genericFlash": {
    "bootImage": {
      "hasFes": "Boot image contains FES program",
      "loaded": "Boot image loaded successfully",
      "title": "Boot Image"
    },
    "deviceList": {
      "noDevice": "No flashable devices found",
      "title": "Flashable Devices"
    },
    "errors": {
      "bootImageNotLoaded": "Boot image not loaded",
      "genericImageNotLoaded": "Generic image not loaded",
      "selectBootImage": "Please select a boot image",
      "selectGenericImage": "Please select a generic image"
    },
    "flashComplete": "Flash complete",
    "flashCompleteMessage": "Flash complete for {{path}}",
    "flashCompleteTitle": "Flash Complete",
    "flashControl": {
      "cancel": "Cancel",
      "cancelling": "Cancelling...",
      "currentPartition": "Current partition: {{name}}",
      "logTitle": "Log",
      "startFlash": "Start Flash",
      "title": "Flash Control",
      "waiting": "Waiting for device..."
    },
    "genericImage": {
      "loaded": "Generic image loaded: {{path}}, size: {{size}}",
      "title": "Generic Image"
    },
    "gptParsed_one": "GPT parsed successfully, found {{count}} partition",
    "gptParsed_other": "GPT parsed successfully, found {{count}} partitions",
    "imageInfo": {
      "diskGuid": "Disk GUID",
      "diskSignature": "Disk Signature",
      "gptImage": "GPT Image",
      "mbrImage": "MBR Image",
      "noImage": "Please select a generic firmware image file",
      "partitionCount": "Partition Count",
      "rawImage": "Raw Image",
      "sectors": "Sectors",
      "size": "Image Size",
      "title": "Image Info",
      "type": "Image Type",
      "writeAddress": "Write Address"
    },
    "imageSize": "Image size: {{size}}",
    "loadingBootImage": "Loading boot image...",
    "logicOffset": {
      "autoDetectFailed": "Failed to auto detect logic offset",
      "bootDtb": "Boot DTB",
      "bootDtbSuccess": "Boot DTB success",
      "detectFailed": "Failed to detect logic offset",
      "manual": "Manual",
      "noOffsetForStorage": "No logic offset for storage type {{type}}",
      "nor": "SPI NOR",
      "offset": "Logic Offset",
      "sdmmc": "SD/MMC",
      "source": "Source",
      "storageType": "Storage Type",
      "title": "Logic Offset",
      "ubootDtb": "U-Boot DTB",
      "ubootDtbSuccess": "U-Boot DTB success"
    },
    "logicOffsetInfo": "Logic offset: {{offset}}",
    "mbrParsed_one": "MBR parsed successfully, found {{count}} partition",
    "mbrParsed_other": "MBR parsed successfully, found {{count}} partitions",
    "parsingDisk": "Parsing disk partition table...",
    "partitionTable": {
      "bootable": "Boot",
      "gptTitle": "Partition Table (GPT)",
      "index": "Index",
      "mbrTitle": "Partition Table (MBR)",
      "name": "Partition Name",
      "size": "Size",
      "startLba": "Start LBA",
      "typeGuid": "Type GUID",
      "typeName": "Type"
    },
    "preparingGenericImage": "Preparing generic image...",
    "rawImageDetected": "No partition table detected, will write as raw image",
    "rawImageWriteFailed": "Failed to write raw image",
    "rawImageWriteSuccess": "Successfully wrote raw image, size: {{size}}",
    "settingDeviceMode": "Setting device mode...",
    "writingRawImage": "Writing raw image to Flash address 0..."
  },
  "imageData": {
    "board_config": "Board Configuration Binary",
    "boot0_card": "Card Boot BOOT0",
    "boot0_nor": "SPI NOR Boot BOOT0",
    "bootpkg": "Normal Media BOOTPACKAGE",
    "bootpkg_nor": "SPI NOR Boot BOOTPACKAGE",
    "card_plugin": "Card Flash Plugin",
    "card_script": "Card Mass Production Config",
    "dtb": "Standalone Kernel Device Tree",
    "fes": "DDR Initialization BIN",
    "gpt": "GPT Partition Table",
    "mbr": "MBR Partition Table",
    "pc_plugin": "PC Flash Plugin",
    "sys_config": "SYS CONFIG Configuration File",
    "sys_config_bin": "SYS CONFIG Binary",
    "sys_partition": "Partition Table",
    "uboot": "U-Boot for Flashing",
    "uboot_crash": "U-Boot for Crash Dump"
  },
  "imageLoader": {
    "encrypted": "Image file is encrypted, decryption is not supported",
    "fileLoadFailed": "Failed to load file: {{error}}",
    "loaded": "Image loaded: {{path}}",
    "loadFailed": "Failed to load image file",
    "openFileFailed": "Failed to open file: {{error}}",
    "parseSysConfigFailed": "Failed to parse system config: {{error}}"
  },
  "postFlashAction": {
    "none": "Keep Current State",
    "reboot": "Auto Reboot",
    "shutdown": "Auto Shutdown"
  },
  "sectorFlash": {
    "addPartitionFailed": "Failed to add partition: {{error}}",
    "allPartitionsCleared": "All partitions have been cleared",
    "bootImage": {
      "title": "Firmware Selection"
    },
    "confirmDelete": "Are you sure you want to delete this partition?",
    "confirmResizePartition": "File {{path}} is smaller than partition. Resize partition from {{oldSize}} to {{newSize}} sectors?",
    "deletePartitionFailed": "Failed to delete partition",
    "deviceConnected": "Device connected",
    "deviceDisconnected": "Device disconnected",
    "deviceList": {
      "noDevice": "No Device Found",
      "title": "Device List"
    },
    "exportFailed": "Failed to export MBR: {{error}}",
    "exportSuccess": "MBR exported to: {{path}}",
    "flashComplete": "Firmware flash complete",
    "flashControl": {
      "exportFormat": "Export Format",
      "exportMbr": "Export MBR",
      "exportTitle": "Export MBR",
      "flashing": "Flashing...",
      "formatBinary": "Binary File",
      "formatJson": "JSON File",
      "includeCopies": "Include all MBR copies",
      "includePartitions": "Include partition info",
      "logTitle": "Operation Log",
      "startFlash": "Flash Firmware to Device",
      "title": "Flash Control",
      "waiting": "Waiting to flash"
    },
    "flashFailed": "Flash failed: {{error}}",
    "imageLoaded": "Firmware loaded successfully: {{path}} (Size: {{size}})",
    "loadFailed": "Failed to load MBR file: {{error}}",
    "mbrNotFound": "MBR data not found in firmware",
    "mbrPartitions_one": "{{count}} MBR partition",
    "mbrPartitions_other": "{{count}} MBR partitions",
    "movePartitionFailed": "Failed to move partition",
    "noDeviceOrImage": "Please select a device and load firmware file first",
    "partitionAdded": "Partition added: {{name}}",
    "partitionAligned": "Partition {{name}} aligned: {{original}} -> {{aligned}} sectors",
    "partitionAutoAligned": "File {{path}} auto aligned to {{size}} sectors",
    "partitionAutoExpanded": "File {{path}} is larger than partition, auto expanded from {{oldSize}} to {{newSize}} sectors",
    "partitionConfigNotFound": "Partition config not found for {{name}}, custom file path may not be saved",
    "partitionDeleted": "Partition deleted: {{name}}",
    "partitionEditor": {
      "actions": "Actions",
      "address": "Address",
      "clearAll": "Clear All Partitions",
      "completed": "Flashed",
      "confirmClearAll": "Are you sure you want to clear all partitions? This action cannot be undone.",
      "confirmReload": "MBR has been modified. Reloading will discard all changes. Continue?",
      "downloadFile": "Download File",
      "modified": "Modified",
      "name": "Name",
      "namePlaceholder": "Enter partition name",
      "noMbr": "Please load a firmware file to get MBR info",
      "partitionCount": "Partitions",
      "reloadMbr": "Reload MBR",
      "sectors": "Sectors",
      "sectorsAlign": "sectors align",
      "selectFile": "Select file...",
      "title": "Partition Editor"
    },
    "partitionFileSelected": "Partition file selected: {{path}}",
    "partitionFileSet": "Partition {{name}} file set to: {{path}}",
    "partitionMoved": "Partition moved from #{{from}} to #{{to}}",
    "partitionUpdated": "Partition updated: {{name}}",
    "preparingFlash": "Preparing flash...",
    "scanFailed": "Device scan failed: {{error}}",
    "scanningDevices": "Scanning devices...",
    "selectDeviceFailed": "Failed to select device: {{error}}",
    "updatePartitionFailed": "Failed to update partition"
  },
  "settings": {
    "autoScanDevices": "Auto Scan Devices (Hot-plug)",
    "cancel": "Cancel",
    "close": "✕",
    "currentVersion": "Current Version",
    "defaultFlashMode": "Default Flash Mode",
    "developer": {
      "devtools": "Developer Tools",
      "openDevtools": "Open Developer Tools",
      "title": "Developer"
    },
    "deviceSettings": "Device Settings",
    "flashSettings": "Flash Settings",
    "language": "Language",
    "postFlashAction": "Post Flash Action",
    "rememberLastImage": "Remember Last Opened Firmware",
    "save": "Save",
    "saving": "Saving...",
    "sidebarCollapsed": "Sidebar Collapsed by Default",
    "themeMode": "Theme Mode",
    "themeStyle": "Theme Style",
    "title": "Settings",
    "uiSettings": "UI Settings",
    "update": {
      "available": "New version available: {{version}}",
      "check": "Check for Updates",
      "checking": "Checking...",
      "download": "Download and Install",
      "downloading": "Downloading...",
      "latest": "You're up to date",
      "title": "Software Update",
      "checkFailed": "Update check failed"
    },
    "usbBackend": "USB Driver",
    "verifyDownload": "Verify Downloaded Image"
  },
  "sidebar": {
    "collapse": "Collapse Sidebar",
    "expand": "Expand Sidebar",
    "settings": "Settings",
    "subtitle": "Allwinner Chip Device Development Tool",
    "title": "Quorvane"
  },
  "themes": {
    "dark": "Dark",
    "light": "Light",
    "system": "System"
  },
  "tools": {
    "adbExplorer": {
      "description": "Browse and manage files on device via ADB",
      "name": "ADB File Explorer"
    },
    "developing": {
      "description": "This tool is under development, stay tuned",
      "title": "In Development"
    },
    "efelGui": {
      "description": "Debug and analyze devices using FEL tools",
      "name": "EFEL Toolbox"
    },
    "firmwareFlash": {
      "description": "Flash Allwinner format firmware image to development board",
      "name": "Allwinner IMG Flash"
    },
    "firmwareLoader": {
      "description": "Load and parse Allwinner format firmware image",
      "name": "Firmware Parser"
    },
    "firmwareRawFlash": {
      "description": "Flash generic raw firmware image to development board",
      "name": "Generic IMG Flash"
    },
    "firmwareSectorFlash": {
      "description": "Flash Allwinner format firmware image to development board sector by sector",
      "name": "Sector IMG Flash"
    }
  },
  "usbBackend": {
    "libusb": "LibUSB (Community)",
    "winusb": "WinUSB (Vendor)"
  }
};
