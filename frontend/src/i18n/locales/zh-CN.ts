// Simplified Chinese: the default language and the fall-back for every key.
export const zhCN = {
  "adbExplorer": {
    "allFiles": "所有文件",
    "clipboard": "剪贴板",
    "closeEditor": "关闭编辑器",
    "copy": "复制",
    "cut": "剪切",
    "delete": "删除",
    "device": "设备",
    "download": "下载",
    "downloadFolder": "下载文件夹",
    "dropToUpload": "拖放文件以上传",
    "edit": "编辑",
    "emptyDirectory": "空文件夹",
    "error": {
      "createFolder": "创建文件夹失败",
      "delete": "删除失败",
      "download": "下载失败",
      "listDirectory": "读取目录失败",
      "open": "打开失败",
      "paste": "粘贴失败",
      "rename": "重命名失败",
      "root": "获取 Root 权限失败",
      "save": "保存失败",
      "upload": "上传失败"
    },
    "file": "文件",
    "fileName": "名称",
    "filePath": "路径",
    "filePermissions": "权限",
    "files": "个文件",
    "fileSize": "大小",
    "folder": "文件夹",
    "folders": "个文件夹",
    "getRoot": "获取 Root 权限",
    "goToParent": "返回上级目录",
    "modifiedTime": "修改时间",
    "newFolder": "新建文件夹",
    "noDevice": "无设备",
    "noDeviceSelected": "请先选择一个 ADB 设备",
    "open": "打开",
    "openFolder": "打开文件夹",
    "paste": "粘贴",
    "properties": "属性",
    "refresh": "刷新设备",
    "refreshFiles": "刷新文件",
    "rename": "重命名",
    "rootEnabled": "已获取 Root 权限",
    "selectDevice": "选择设备...",
    "selectExportPath": "选择导出路径",
    "selectFile": "选择文件",
    "selectFolder": "选择文件夹",
    "serverNotRunning": {
      "description": "请确认 ADB 服务已启动，或手动启动 ADB 服务",
      "retry": "重试",
      "title": "ADB 服务未运行"
    },
    "type": "类型",
    "unsavedChanges": "有未保存的修改，确定要关闭吗？",
    "uploadFile": "上传文件",
    "uploadFolder": "上传文件夹"
  },
  "common": {
    "add": "添加",
    "browse": "浏览",
    "cancel": "取消",
    "copy": "复制",
    "delete": "删除",
    "edit": "编辑",
    "extract": "提取",
    "loading": "加载中...",
    "no": "否",
    "notSelected": "未选择",
    "refresh": "刷新",
    "run": "运行",
    "save": "保存",
    "saving": "保存中...",
    "scanning": "扫描中...",
    "yes": "是"
  },
  "device": {
    "downloadBoot": {
      "boot0Boot1Complete": "Boot0/Boot1 下载完成",
      "boot0Complete": "Boot0 下载完成",
      "boot0Image": "Boot0 镜像：{{maintype}}/{{subtype}}",
      "boot0NotFound": "未找到 Boot0 镜像：{{subtype}}",
      "boot0NotFoundFallback": "未找到 Boot0 镜像 {{subtype}}，尝试备用镜像：{{fallback}}",
      "boot0Size": "Boot0 大小：{{size}} 字节",
      "boot0VerifyStatus": "Boot0 校验状态：{{status}}",
      "boot1Complete": "Boot1 下载完成",
      "boot1Image": "Boot1 镜像：{{maintype}}/{{subtype}}",
      "boot1NotFound": "未找到 Boot1 镜像：{{subtype}}",
      "boot1Size": "Boot1 大小：{{size}} 字节",
      "boot1VerifyStatus": "Boot1 校验状态：{{status}}",
      "downloadBoot0": "下载 Boot0",
      "downloadBoot1": "下载 Boot1",
      "downloadingBoot0": "正在下载 Boot0...",
      "downloadingBoot1": "正在下载 Boot1...",
      "secureType": "安全类型：{{type}}",
      "startBoot0": "开始下载 Boot0...",
      "startBoot0Boot1": "开始下载 Boot0 和 Boot1...",
      "startBoot1": "开始下载 Boot1...",
      "storageTypeLog": "存储类型：{{type}}",
      "transferringBoot0": "正在传输 Boot0...",
      "transferringBoot1": "正在传输 Boot1...",
      "unsupportedBootMode": "不支持的启动模式：{{mode}}",
      "unsupportedSecureType": "不支持的安全类型：{{type}}",
      "unsupportedStorageType": "不支持的存储类型：{{type}}",
      "verifyingBoot0": "正在校验 Boot0...",
      "verifyingBoot1": "正在校验 Boot1..."
    },
    "downloadEraseFlag": {
      "complete": "擦除标志发送完成",
      "completedSuccess": "擦除标志下载成功",
      "completedUnverified": "擦除标志下载完成，但校验未确认成功",
      "gotCrc32Flag": "擦除标志校验得到 CRC32 有效标志",
      "sending": "正在发送擦除标志",
      "sendingMode": "正在向设备发送擦除标志（{{mode}}）...",
      "transferring": "正在传输擦除标志",
      "verifyFailed": "擦除标志校验失败，状态：{{status}}",
      "verifying": "正在校验擦除标志",
      "verifyingAttempt": "正在校验擦除标志，第 {{attempt}} 次尝试...",
      "verifyStatus": "擦除标志校验状态：{{status}}",
      "verifySuccess": "擦除标志校验成功"
    },
    "downloadMbr": {
      "complete": "MBR 下载完成",
      "completedSuccess": "MBR 下载成功",
      "completedUnverified": "MBR 下载完成，但校验未确认成功",
      "downloadingBytes": "正在向设备下载 {{size}} 字节的 MBR...",
      "erasingAndDownloading": "等待 Flash 擦除并下载 MBR",
      "gotCrc32Flag": "MBR 校验得到 CRC32 有效标志",
      "invalidMbr": "MBR 数据无效：魔数不匹配",
      "readingFile": "正在读取 MBR 文件...",
      "verifyFailed": "MBR 校验失败，状态：{{status}}",
      "verifying": "正在校验 MBR",
      "verifyingAttempt": "正在校验 MBR 下载，第 {{attempt}} 次尝试...",
      "verifyStatus": "MBR 校验状态：{{status}}",
      "verifySuccess": "MBR 校验成功",
      "waitingErase": "等待 Flash 擦除并下载 MBR"
    },
    "downloadUboot": {
      "boardConfigInfo": "BOARD_CONFIG_BIN 大小：{{size}} 字节，写入地址：{{addr}}",
      "boardConfigNotFound": "镜像中未找到板级配置程序 BOARD_CONFIG_BIN，跳过下载",
      "complete": "U-Boot 下载完成",
      "downloading": "正在下载 U-Boot",
      "downloadingBytes": "正在向设备下载 {{size}} 字节的 U-Boot...",
      "dtbInfo": "DTB 大小：{{size}} 字节，写入地址：{{addr}}",
      "dtbNotFound": "镜像中未找到 DTB，跳过下载",
      "executing": "正在运行 U-Boot",
      "resetTimeout": "恢复 FEL 写入超时为默认值",
      "settingTimeout": "为 {{size}} 字节的数据设置写入超时 {{secs}} 秒",
      "sysconfigInfo": "SYS_CONFIG_BIN00 大小：{{size}} 字节，写入地址：{{addr}}",
      "transferring": "正在传输 U-Boot",
      "transferringBoardConfig": "正在传输板级配置",
      "ubootInfo": "U-Boot 魔数：{{magic}}，运行地址：{{addr}}",
      "workModeInfo": "工作模式：{{mode}}，存储类型：{{storage}}"
    },
    "initDRAM": {
      "complete": "DRAM 初始化完成",
      "deviceNotFound": "烧录失败，FES 运行失败，未找到设备",
      "downloadingFes": "正在下载 FES 程序",
      "failed": "DRAM 初始化失败",
      "fesRunFailed": "烧录失败，FES 运行失败，请检查固件与芯片是否匹配",
      "waitingDram": "等待 DRAM 初始化",
      "waitingDramTime": "等待 DRAM 初始化（{{time}} 秒）"
    },
    "setDeviceNextMode": {
      "failed": "设置设备模式失败：{{error}}",
      "keepCurrentState": "烧录完成后设备将保持当前状态",
      "settingMode": "设置设备下一模式：{{action}}（{{mode}}）",
      "willPoweroff": "烧录完成后设备将自动关机",
      "willReboot": "烧录完成后设备将自动重启"
    },
    "setUbifsInterface": {
      "checking": "正在检查分区 \"{{name}}\" 是否为 UBIFS...",
      "failed": "设置分区 UBIFS 接口失败：{{name}}，错误：{{error}}",
      "found": "发现 UBIFS 分区：{{name}}",
      "noPartitions": "没有需要检查的分区",
      "notFound": "未发现 UBIFS 分区，使用默认的 EXT4 接口",
      "sdcardSkip": "SD 卡存储无需设置 UBIFS 接口",
      "success": "已成功设置分区 UBIFS 接口：{{name}}"
    }
  },
  "deviceScanner": {
    "devicesFound": "发现 {{count}} 个设备",
    "noDeviceFound": "未发现设备",
    "scanFailed": "扫描设备失败：{{error}}",
    "scanning": "正在扫描设备...",
    "selectFailed": "选择设备失败：{{error}}",
    "statusReady": "就绪",
    "statusUnknown": "未知"
  },
  "efelGui": {
    "deviceSelect": "设备选择",
    "execJump": {
      "entryAddr": "入口地址",
      "exec": "执行跳转",
      "executing": "执行中...",
      "title": "执行跳转"
    },
    "initMemory": {
      "imageFile": "镜像文件",
      "running": "运行中...",
      "selectImagePlaceholder": "选择 img/bin 文件...",
      "title": "初始化内存"
    },
    "log": {
      "noLog": "暂无日志",
      "title": "操作日志"
    },
    "logMessages": {
      "devicesFound": "发现 {{count}} 个设备",
      "disasmFailed": "反汇编失败：{{error}}",
      "disasmWarning": "反汇编警告：{{error}}",
      "dramInitFailed": "DRAM 初始化失败",
      "execFailed": "执行失败：{{error}}",
      "execJump": "执行跳转：{{addr}}",
      "execSuccess": "执行成功",
      "fesNotFound": "引导镜像中未找到 FES 程序，请选择有效的引导镜像",
      "fileSelected": "已选择文件：{{path}}",
      "imageSelected": "已选择镜像：{{path}}",
      "initComplete": "初始化完成",
      "initFailed": "初始化失败：{{error}}",
      "initMemory": "正在初始化内存...",
      "initTimeout": "初始化超时",
      "invalidAddress": "地址无效",
      "invalidLength": "长度无效（1-65536）",
      "loadImageFailed": "加载镜像文件失败",
      "noDataToSave": "没有可保存的数据",
      "noDeviceFound": "未发现设备",
      "readFailed": "读取失败：{{error}}",
      "readMemory": "读取内存：{{addr}}，长度：{{len}}",
      "readSuccess": "读取成功：{{len}} 字节",
      "savedTo": "已保存到：{{path}}",
      "saveFailed": "保存失败：{{error}}",
      "scanFailed": "扫描失败：{{error}}",
      "scanning": "正在扫描设备...",
      "selectDeviceFailed": "选择设备失败：{{error}}",
      "selectDeviceFirst": "请先选择设备",
      "selected": "已选择：{{name}} [{{mode}}]",
      "selectFileFirst": "请先选择文件",
      "selectImageFirst": "请先选择镜像文件",
      "writeFailed": "写入失败：{{error}}",
      "writeFileToMemory": "写入文件到内存：{{addr}}",
      "writeSuccess": "写入成功：{{len}} 字节"
    },
    "memoryRead": {
      "reading": "读取中...",
      "readLength": "读取长度",
      "readMemory": "读取内存",
      "save": "保存",
      "saveTitle": "保存内存数据",
      "startAddr": "起始地址",
      "title": "内存读取"
    },
    "memoryView": {
      "disasm": "反汇编：",
      "off": "关闭",
      "placeholder": "读取内存后在此显示数据",
      "title": "内存查看"
    },
    "memoryWrite": {
      "selectFile": "选择文件",
      "selectFilePlaceholder": "选择文件...",
      "targetAddr": "目标地址",
      "title": "内存写入",
      "writeMemory": "写入内存",
      "writing": "写入中..."
    },
    "noDevice": "未发现设备",
    "popup": {
      "initTimeoutMsg": "设备初始化超时，请检查设备连接",
      "scanTimeoutMsg": "设备扫描超时，请检查设备状态。这通常是设备卡死导致的，可以尝试给设备重新上电",
      "timeoutMsg": "设备响应超时，请检查设备连接或重新选择设备",
      "timeoutTitle": "操作超时",
      "unsupportedMsg": "当前设备模式为 \"{{mode}}\"，仅支持 FEL 模式",
      "unsupportedTitle": "不支持的模式"
    },
    "scanDevice": "扫描设备",
    "status": {
      "connecting": "连接中",
      "ready": "就绪",
      "timeout": "超时",
      "unknown": "未知",
      "unsupported": "不支持"
    }
  },
  "errorHandler": {
    "deviceBusy": {
      "message": "设备正被其他操作占用。\n\n请等待当前操作完成后再试。",
      "title": "设备忙"
    },
    "deviceNotFound": {
      "message": "未检测到 Allwinner 设备。\n\n请确认：\n1. 设备已通过 USB 连接到电脑\n2. 设备已进入 FEL 模式（通常需要按住特定按键再上电）\n3. USB 线缆连接良好",
      "title": "未找到设备"
    },
    "deviceNotReady": {
      "message": "设备尚未就绪。\n\n请等待设备初始化完成后再试。",
      "title": "设备未就绪"
    },
    "invalidDeviceMode": {
      "message": "当前设备模式不支持此操作。\n\n请确认设备处于正确的模式（FEL 或 FES 模式）。",
      "title": "设备模式错误"
    },
    "timeout": {
      "message": "操作超时，请检查设备连接",
      "title": "操作超时"
    },
    "unknownError": {
      "message": "发生未知错误，请查看日志了解详情。",
      "title": "未知错误"
    },
    "usbError": {
      "message": "USB 通信出错，请检查设备连接。",
      "title": "USB错误"
    },
    "usbInit": {
      "message": "无法初始化 USB 驱动，可能是驱动不匹配或未安装驱动\n\n可能的解决方法：\n1. 检查 USB 驱动是否正确安装\n2. 尝试更换 USB 驱动类型（设置 → 设备设置 → USB 驱动）\n3. 重新插拔 USB 设备\n4. 重启应用程序",
      "title": "USB初始化失败"
    },
    "usbOpen": {
      "message": "无法打开 USB 设备。\n\n可能的解决方法：\n1. 设备可能被其他程序占用，请关闭其他烧录工具\n2. 尝试更换 USB 驱动类型（设置 → 设备设置 → USB 驱动）\n3. Windows 用户：如使用 libusb，请用 Zadig 安装 libusb 驱动\n4. Windows 用户：如使用 WinUSB，请确认设备使用厂商驱动",
      "title": "无法打开设备"
    },
    "usbTimeout": {
      "message": "USB 通信超时。\n\n可能的解决方法：\n1. 设备可能未正确响应，请复位设备\n2. 检查 USB 连接是否稳定\n3. 尝试重新进入 FEL 模式",
      "title": "USB通信超时"
    },
    "usbTransfer": {
      "message": "USB 数据传输失败。\n\n可能的解决方法：\n1. 更换 USB 接口（建议使用主板直连的 USB 接口）\n2. 更换 USB 线缆\n3. 避免使用 USB 集线器\n4. 检查设备供电是否充足",
      "title": "USB传输失败"
    }
  },
  "firmwareDownloader": {
    "description": "将 Allwinner 格式固件镜像烧写到开发板",
    "deviceList": {
      "flashing": "烧录中",
      "noDevice": "未发现设备",
      "selectDevice": "选择设备",
      "title": "设备列表"
    },
    "firmwareInfo": {
      "debugOff": "关闭",
      "debugOn": "开启",
      "debugPrint": "调试打印：",
      "filePath": "文件路径：",
      "imageSize": "镜像大小：",
      "secureFirmware": "安全固件：",
      "secureOff": "否",
      "secureOn": "是",
      "selectFirmware": "选择固件",
      "storageType": "存储类型：",
      "title": "固件选择",
      "twi": "TWI：",
      "twiPort": "TWI 端口：",
      "uartBaudRate": "UART 波特率：",
      "uartPort": "UART IO："
    },
    "flashConfig": {
      "completed": "已完成",
      "noFirmware": "未加载固件",
      "partitionsToFlash": "待烧录分区",
      "selectPartitions": "选择要烧录的分区",
      "title": "烧录配置"
    },
    "flashControl": {
      "cancelFlash": "取消烧录",
      "cancelling": "正在取消...",
      "cancellingFlash": "正在取消烧录...",
      "controlTitle": "烧录控制",
      "optionsTitle": "选项",
      "postFlashAction": "烧录后操作",
      "speed": "速度",
      "startFlash": "开始烧录",
      "verifyDownload": "校验下载的镜像",
      "waiting": "等待中"
    },
    "flashLog": {
      "noLog": "暂无日志",
      "title": "烧录日志"
    },
    "log": {
      "devicePlugged": "设备已插入",
      "deviceUnplugged": "设备已拔出"
    },
    "title": "FEL 固件烧写"
  },
  "firmwareLoader": {
    "boot0": {
      "checksum": "校验和：",
      "length": "长度：",
      "magic": "魔数：",
      "platform": "平台：",
      "retAddr": "返回地址：",
      "runAddr": "运行地址：",
      "title": "Boot0 信息"
    },
    "description": "加载和解析 Allwinner 格式固件镜像，提取分区数据",
    "dtb": {
      "deviceTree": "设备树",
      "loading": "正在加载设备树...",
      "model": "型号：",
      "openTree": "打开设备树"
    },
    "errors": {
      "extractFailed": "提取分区 {{name}} 数据失败",
      "extractFileFailed": "提取文件 {{filename}} 数据失败",
      "loadFailed": "加载镜像文件失败",
      "noDownloadFile": "分区 {{name}} 没有关联的下载文件",
      "saveComplete": "保存完成",
      "saved": "文件已保存到：{{path}}",
      "saveFailed": "保存文件失败："
    },
    "fileList": {
      "action": "操作",
      "filename": "文件名",
      "function": "功能",
      "mainType": "主类型",
      "originalSize": "原始大小",
      "storedSize": "存储大小",
      "subType": "子类型",
      "title": "二进制打包文件列表"
    },
    "filePath": "文件路径：",
    "imageInfo": {
      "encrypted": "已加密：",
      "fileCount": "文件数量：",
      "fullSize": "镜像总大小：",
      "partitionSize": "分区大小：",
      "title": "镜像信息"
    },
    "mbr": {
      "address": "地址",
      "crc32": "CRC32：",
      "lengthBytes": "长度（字节）",
      "lengthSector": "长度（扇区）",
      "magic": "魔数：",
      "name": "名称",
      "partitionCount": "分区数量：",
      "partitions": "MBR 分区",
      "readonly": "只读",
      "title": "MBR 信息",
      "version": "版本："
    },
    "openImage": "打开镜像文件",
    "partitionTable": {
      "action": "操作",
      "downloadFile": "下载文件",
      "flags": "标志",
      "flagsLegend": {
        "E": "E = 加密",
        "K": "K = 密钥数据",
        "none": "- = 无",
        "R": "R = 只读",
        "V": "V = 校验"
      },
      "name": "名称",
      "sizeBytes": "大小（字节）",
      "sizeSector": "大小（扇区）",
      "title": "分区表",
      "userType": "用户类型"
    },
    "sysConfig": {
      "baudRate": "波特率：",
      "debugPrint": "调试打印：",
      "i2cConfig": "I2C 配置",
      "i2cPort": "I2C 端口：",
      "rxPin": "RX 引脚：",
      "sclPin": "SCL 引脚：",
      "sdaPin": "SDA 引脚：",
      "storageType": "存储类型：",
      "title": "系统配置",
      "txPin": "TX 引脚：",
      "uartConfig": "UART 配置",
      "uartPort": "UART 端口："
    },
    "title": "固件镜像解析提取",
    "uboot": {
      "length": "长度：",
      "magic": "魔数：",
      "platform": "平台：",
      "runAddr": "运行地址：",
      "title": "U-Boot 信息",
      "version": "版本：",
      "workMode": "工作模式："
    }
  },
  "flashManager": {
    "adbHandler": {
      "modeStillWaiting": "设备模式仍为 {{mode}}，等待重试...",
      "notSwitchedYet": "设备尚未切换到 FEL 模式（{{retry}}/{{max}}），1 秒后重试...",
      "preparingFlash": "FEL 模式：准备烧录...",
      "rebootEfexFailed": "发送 reboot efex 命令失败",
      "rebootEfexSent": "已发送 reboot efex 命令",
      "reconnectFailed": "设备重连失败，无法切换到 FEL 模式",
      "sendingRebootEfex": "正在发送 reboot efex 命令...",
      "switchedToFel": "设备已切换到 FEL 模式",
      "waitingFelMode": "等待设备进入 FEL 模式..."
    },
    "adbScanFailed": "扫描 ADB 设备失败",
    "alreadyFlashing": "已有烧录任务正在进行",
    "cancelled": "操作已取消",
    "cancellingFlash": "正在取消烧录...",
    "deviceMode": "设备模式：{{mode}}",
    "deviceOpened": "设备已打开",
    "devicesFound": "发现 {{count}} 个设备",
    "efexScanFailed": "扫描 EFEX 设备失败",
    "encryptedImage": "该镜像已加密，不支持加密镜像",
    "errors": {
      "deviceNotReady": "设备未就绪",
      "selectDeviceFirst": "请先选择设备",
      "selectFirmwareFirst": "请先选择固件文件"
    },
    "felHandler": {
      "boardConfigFound": "找到板级配置程序，大小：{{size}} 字节",
      "boardConfigNotFound": "镜像中未找到板级配置程序 BOARD_CONFIG_BIN",
      "downloadUboot": "正在下载 U-Boot 程序...",
      "dramInitFailed": "DRAM 初始化失败",
      "dramInitSuccess": "DRAM 初始化成功",
      "dtbFound": "找到 DTB 程序，大小：{{size}} 字节",
      "dtbNotFound": "镜像中未找到 DTB，请检查固件是否包含 DTB_CONFIG000000 程序",
      "fesFound": "找到 FES 程序，大小：{{size}} 字节",
      "fesNotFound": "镜像中未找到 FES 程序",
      "initDram": "正在初始化 DRAM...",
      "modeStillWaiting": "设备模式仍为 {{mode}}，等待重试...",
      "needLoadFes": "设备处于 FEL 模式，需要先加载 FES 并初始化 DRAM",
      "notSwitchedYet": "设备尚未切换到 FES 模式（{{retry}}/{{max}}），1 秒后重试...",
      "preparingFlash": "FES 模式：准备烧录...",
      "reconnectFailed": "设备重连失败，无法切换到 FES 模式",
      "reconnectFailedDetails": "可能的原因：\n1. 开发板连接断开\n2. 开发板存储初始化失败\n3. 开发板卡死\n4. 虚拟机没有重新绑定 USB\n\n请连接串口并查看串口日志了解详情",
      "switchedToFes": "设备已切换到 FES 模式",
      "sysconfigFound": "找到系统配置程序，大小：{{size}} 字节",
      "sysconfigNotFound": "镜像中未找到系统配置程序 SYS_CONFIG_BIN00",
      "ubootDownloadFailed": "U-Boot 下载失败",
      "ubootDownloadSuccess": "U-Boot 下载成功，设备将切换到 FES 模式",
      "ubootFound": "找到 U-Boot 程序，大小：{{size}} 字节",
      "ubootNotFound": "镜像中未找到 U-Boot 程序",
      "waitingReenumerate": "等待设备重新枚举..."
    },
    "fesHandler": {
      "allPartitionsComplete": "所有分区烧录完成，总大小：{{size}}",
      "boot0Failed": "Boot0 下载失败",
      "boot1Failed": "Boot1 下载失败",
      "bootComplete": "Boot 下载完成",
      "bootMode": "启动模式：{{mode}}",
      "eraseFlagFailed": "发送擦除标志失败",
      "eraseFlagSuccess": "擦除标志发送成功",
      "eraseOnlyComplete": "擦除完成",
      "fesFlashComplete": "FES 烧录完成",
      "firmwareStorageType": "固件存储类型：{{type}}",
      "mbrDataErrorMsg": "无法获取 MBR 数据",
      "mbrDataErrorTitle": "MBR 数据错误",
      "mbrFlashSuccess": "MBR 烧录成功（{{count}} 个分区）",
      "mbrVerifyFailed": "MBR 校验失败",
      "noPartitionsToDownload": "没有需要下载的分区",
      "partitionFlashFailed": "分区烧录失败",
      "partitionImageNotFound": "找不到分区 {{name}} 的镜像文件：{{filename}}",
      "partitionNoDownloadFile": "分区 {{name}} 没有关联的下载文件",
      "partitionsToFlash": "将要烧录 {{count}} 个分区",
      "setModeFailed": "设置设备模式失败",
      "skipPartitionNotInList": "跳过分区（不在所选列表中）：{{name}}",
      "skipUserDataPartition": "跳过用户数据分区：{{name}}",
      "storageMismatchDeviceSpinor": "设备为 SPI NOR 类型，但固件存储类型为 {{firmware}}，无法烧录",
      "storageMismatchFirmwareSpinor": "固件为 SPI NOR 类型，但设备存储类型为 {{device}}，无法烧录",
      "storageMismatchTitle": "存储类型不匹配",
      "storageSize": "存储容量：{{size}}",
      "storageType": "存储类型：{{type}}",
      "ubifsInterfaceFailed": "设置 UBIFS 接口失败",
      "usingCustomFile": "分区 {{name}} 使用自定义文件：{{path}}",
      "waitingForErase": "等待 Flash 擦除..."
    },
    "flashCancelled": "烧录已取消",
    "flashComplete": "烧录完成",
    "flashFailed": "烧录失败：{{error}}",
    "flashFailedTitle": "烧录失败",
    "flashMode": "烧录模式：{{mode}}",
    "imageLoaded": "镜像文件加载成功",
    "loadImageFailed": "加载镜像文件失败",
    "noDevicesFound": "未发现可烧录的设备",
    "openingDevice": "正在打开设备...",
    "parsingImage": "正在解析镜像文件...",
    "partitionDeselected": "已取消选择分区：{{name}}",
    "partitionSelected": "已选择分区：{{name}}",
    "preparingFlash": "准备烧录...",
    "scanningDevices": "正在扫描设备...",
    "stages": {
      "complete": "完成",
      "downloadBoot": "下载 Boot",
      "downloadUboot": "下载 U-Boot",
      "fesFlash": "烧录中",
      "flashMbr": "烧录 MBR",
      "flashPartitions": "烧录分区",
      "initDram": "初始化 DRAM",
      "loadImage": "加载镜像",
      "openDevice": "打开设备",
      "prepareFes": "准备 FES",
      "prepareFlash": "准备烧录",
      "queryBootMode": "查询启动模式",
      "queryStorageInfo": "查询存储信息",
      "sendEraseFlag": "发送擦除标志",
      "setDeviceMode": "设置设备模式",
      "waitReconnect": "等待重新连接"
    },
    "startFlash": "开始烧录：{{path}}",
    "targetDevice": "目标设备：{{name}}（{{mode}}）",
    "unsupportedMode": "不支持的设备模式：{{mode}}"
  },
  "flashMode": {
    "bootloader": "引导固件烧录",
    "erase_only": "擦除存储数据",
    "full_erase": "全盘擦除升级",
    "keep_data": "保留数据升级",
    "partition": "指定分区烧录",
    "partition_erase": "分区擦除升级"
  },
  "genericFlash": {
    "bootImage": {
      "hasFes": "引导镜像包含 FES 程序",
      "loaded": "引导镜像加载成功",
      "title": "引导镜像"
    },
    "deviceList": {
      "noDevice": "未发现可烧录的设备",
      "title": "可烧录设备"
    },
    "errors": {
      "bootImageNotLoaded": "未加载引导镜像",
      "genericImageNotLoaded": "未加载通用镜像",
      "selectBootImage": "请选择引导镜像",
      "selectGenericImage": "请选择通用镜像"
    },
    "flashComplete": "烧录完成",
    "flashCompleteMessage": "固件烧录完成",
    "flashCompleteTitle": "烧录完成",
    "flashControl": {
      "cancel": "取消",
      "cancelling": "正在取消...",
      "currentPartition": "当前分区：{{name}}",
      "logTitle": "日志",
      "startFlash": "开始烧录",
      "title": "烧录控制",
      "waiting": "等待设备..."
    },
    "genericImage": {
      "loaded": "通用镜像已加载：{{path}}，大小：{{size}}",
      "title": "通用镜像"
    },
    "gptParsed": "GPT 解析成功，发现 {{count}} 个分区",
    "imageInfo": {
      "diskGuid": "磁盘 GUID",
      "diskSignature": "磁盘签名",
      "gptImage": "GPT 镜像",
      "mbrImage": "MBR 镜像",
      "noImage": "请选择通用固件镜像文件",
      "partitionCount": "分区数量",
      "rawImage": "原始镜像",
      "sectors": "扇区数",
      "size": "镜像大小",
      "title": "镜像信息",
      "type": "镜像类型",
      "writeAddress": "写入地址"
    },
    "imageSize": "镜像大小：{{size}}",
    "loadingBootImage": "正在加载引导镜像...",
    "logicOffset": {
      "autoDetectFailed": "自动检测逻辑偏移失败",
      "bootDtb": "Boot DTB",
      "bootDtbSuccess": "Boot DTB 读取成功",
      "detectFailed": "检测逻辑偏移失败：{{error}}",
      "manual": "手动",
      "noOffsetForStorage": "当前存储类型没有逻辑偏移，使用默认值 {{default}}",
      "nor": "SPI NOR",
      "offset": "逻辑偏移",
      "sdmmc": "SD/MMC",
      "source": "来源",
      "storageType": "存储类型",
      "title": "逻辑偏移",
      "ubootDtb": "U-Boot DTB",
      "ubootDtbSuccess": "U-Boot DTB 读取成功"
    },
    "logicOffsetInfo": "逻辑偏移：{{offset}}",
    "mbrParsed": "MBR 解析成功，发现 {{count}} 个分区",
    "parsingDisk": "正在解析磁盘分区表...",
    "partitionTable": {
      "bootable": "启动",
      "gptTitle": "分区表（GPT）",
      "index": "序号",
      "mbrTitle": "分区表（MBR）",
      "name": "分区名称",
      "size": "大小",
      "startLba": "起始 LBA",
      "typeGuid": "类型 GUID",
      "typeName": "类型"
    },
    "preparingGenericImage": "正在准备通用镜像...",
    "rawImageDetected": "未检测到分区表，将作为原始镜像写入",
    "rawImageWriteFailed": "写入原始镜像失败",
    "rawImageWriteSuccess": "原始镜像写入成功，大小：{{size}}",
    "settingDeviceMode": "正在设置设备模式...",
    "writingRawImage": "正在将原始镜像写入 Flash 地址 0..."
  },
  "imageData": {
    "board_config": "板级配置二进制文件",
    "boot0_card": "卡启动 BOOT0",
    "boot0_nor": "SPI NOR 启动 BOOT0",
    "bootpkg": "普通介质 BOOTPACKAGE",
    "bootpkg_nor": "SPI NOR 启动 BOOTPACKAGE",
    "card_plugin": "卡烧录插件",
    "card_script": "卡量产配置",
    "dtb": "独立内核设备树",
    "fes": "DDR 初始化 BIN",
    "gpt": "GPT 分区表",
    "mbr": "MBR 分区表",
    "pc_plugin": "PC 烧录插件",
    "sys_config": "SYS CONFIG 配置文件",
    "sys_config_bin": "SYS CONFIG 二进制文件",
    "sys_partition": "分区表",
    "uboot": "烧录用 U-Boot",
    "uboot_crash": "崩溃转储用 U-Boot"
  },
  "imageLoader": {
    "encrypted": "镜像文件已加密，不支持解密",
    "fileLoadFailed": "加载文件失败：{{error}}",
    "loaded": "镜像已加载：{{path}}",
    "loadFailed": "加载镜像文件失败",
    "openFileFailed": "打开文件失败：{{error}}",
    "parseSysConfigFailed": "解析系统配置失败：{{error}}"
  },
  "postFlashAction": {
    "none": "保持当前状态",
    "reboot": "自动重启",
    "shutdown": "自动关机"
  },
  "sectorFlash": {
    "addPartitionFailed": "添加分区失败：{{error}}",
    "allPartitionsCleared": "已清空所有分区",
    "bootImage": {
      "title": "固件选择"
    },
    "confirmDelete": "确定要删除该分区吗？",
    "confirmResizePartition": "文件 {{path}} 小于分区大小。是否将分区从 {{oldSize}} 扇区调整为 {{newSize}} 扇区？",
    "deletePartitionFailed": "删除分区失败",
    "deviceConnected": "设备已连接",
    "deviceDisconnected": "设备已断开",
    "deviceList": {
      "noDevice": "未发现设备",
      "title": "设备列表"
    },
    "exportFailed": "导出 MBR 失败：{{error}}",
    "exportSuccess": "MBR 已导出到：{{path}}",
    "flashComplete": "固件烧录完成",
    "flashControl": {
      "exportFormat": "导出格式",
      "exportMbr": "导出 MBR",
      "exportTitle": "导出 MBR",
      "flashing": "烧录中...",
      "formatBinary": "二进制文件",
      "formatJson": "JSON 文件",
      "includeCopies": "包含全部 MBR 副本",
      "includePartitions": "包含分区信息",
      "logTitle": "操作日志",
      "startFlash": "烧录固件到设备",
      "title": "烧录控制",
      "waiting": "等待烧录"
    },
    "flashFailed": "烧录失败：{{error}}",
    "imageLoaded": "固件加载成功：{{path}}（大小：{{size}}）",
    "loadFailed": "加载 MBR 文件失败：{{error}}",
    "mbrNotFound": "固件中未找到 MBR 数据",
    "mbrPartitions": "{{count}} 个 MBR 分区",
    "movePartitionFailed": "移动分区失败",
    "noDeviceOrImage": "请先选择设备并加载固件文件",
    "partitionAdded": "已添加分区：{{name}}",
    "partitionAligned": "分区 {{name}} 已对齐：{{original}} -> {{aligned}} 扇区",
    "partitionAutoAligned": "文件 {{path}} 已自动对齐到 {{size}} 扇区",
    "partitionAutoExpanded": "文件 {{path}} 大于分区，已自动从 {{oldSize}} 扇区扩展到 {{newSize}} 扇区",
    "partitionConfigNotFound": "未找到分区 {{name}} 的配置，自定义文件路径可能无法保存",
    "partitionDeleted": "已删除分区：{{name}}",
    "partitionEditor": {
      "actions": "操作",
      "address": "地址",
      "clearAll": "清空所有分区",
      "completed": "已烧录",
      "confirmClearAll": "确定要清空所有分区吗？此操作无法撤销。",
      "confirmReload": "MBR 已被修改，重新加载将丢弃所有修改。是否继续？",
      "downloadFile": "下载文件",
      "modified": "已修改",
      "name": "名称",
      "namePlaceholder": "输入分区名称",
      "noMbr": "请加载固件文件以获取 MBR 信息",
      "partitionCount": "分区数",
      "reloadMbr": "重新加载 MBR",
      "sectors": "扇区",
      "sectorsAlign": "扇区对齐",
      "selectFile": "选择文件...",
      "title": "分区编辑器"
    },
    "partitionFileSelected": "已选择分区文件：{{path}}",
    "partitionFileSet": "分区 {{name}} 的文件已设置为：{{path}}",
    "partitionMoved": "分区已从 #{{from}} 移动到 #{{to}}",
    "partitionUpdated": "已更新分区：{{name}}",
    "preparingFlash": "准备烧录...",
    "scanFailed": "设备扫描失败：{{error}}",
    "scanningDevices": "正在扫描设备...",
    "selectDeviceFailed": "选择设备失败：{{error}}",
    "updatePartitionFailed": "更新分区失败"
  },
  "settings": {
    "autoScanDevices": "自动扫描设备（热插拔）",
    "cancel": "取消",
    "close": "✕",
    "currentVersion": "当前版本",
    "defaultFlashMode": "默认烧录模式",
    "developer": {
      "devtools": "开发者工具",
      "openDevtools": "打开开发者工具",
      "title": "开发者"
    },
    "deviceSettings": "设备设置",
    "flashSettings": "烧录设置",
    "language": "语言",
    "postFlashAction": "烧录后操作",
    "rememberLastImage": "记住上次打开的固件",
    "save": "保存",
    "saving": "保存中...",
    "sidebarCollapsed": "默认收起侧边栏",
    "themeMode": "主题模式",
    "themeStyle": "主题风格",
    "title": "设置",
    "uiSettings": "界面设置",
    "update": {
      "available": "发现新版本：{{version}}",
      "check": "检查更新",
      "checking": "检查中...",
      "download": "下载并安装",
      "downloading": "下载中...",
      "latest": "已是最新版本",
      "title": "软件更新",
      "checkFailed": "检查更新失败"
    },
    "usbBackend": "USB 驱动",
    "verifyDownload": "校验下载的镜像"
  },
  "sidebar": {
    "collapse": "收起侧边栏",
    "expand": "展开侧边栏",
    "settings": "设置",
    "subtitle": "Allwinner 芯片设备开发调试工具",
    "title": "Quorvane"
  },
  "themes": {
    "dark": "深色",
    "light": "浅色",
    "system": "跟随系统"
  },
  "tools": {
    "adbExplorer": {
      "description": "通过ADB浏览和管理设备上的文件",
      "name": "ADB 文件浏览"
    },
    "developing": {
      "description": "该功能正在开发中，敬请期待",
      "title": "开发中"
    },
    "efelGui": {
      "description": "使用 FEL 工具进行设备的调试分析",
      "name": "EFEL 工具箱"
    },
    "firmwareFlash": {
      "description": "将 Allwinner 格式固件镜像烧写到开发板",
      "name": "FEL固件烧写"
    },
    "firmwareLoader": {
      "description": "加载和解析 Allwinner 格式固件镜像",
      "name": "固件解析提取"
    },
    "firmwareRawFlash": {
      "description": "将通用格式原始固件镜像烧写到开发板",
      "name": "通用固件烧写"
    },
    "firmwareSectorFlash": {
      "description": "将 Allwinner 格式固件镜像按扇区烧写到开发板",
      "name": "扇区固件烧写"
    }
  },
  "usbBackend": {
    "libusb": "LibUSB (Community)",
    "winusb": "WinUSB (Vendor)"
  }
};
