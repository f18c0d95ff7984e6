/* Names and messages of the status codes. */
#include <stddef.h>

#include "flashwire_internal.h"

struct fw_error_text {
    int code;
    const char *name;
    const char *message;
};

/* Each status code has one row. A code missing from this table has no name or message. */
static const struct fw_error_text fw_error_texts[] = {
    {FW_ERROR_INVALID_PARAM, "InvalidParam", "Invalid parameter"},
    {FW_ERROR_NULL_PTR, "NullPtr", "Null pointer error"},
    {FW_ERROR_MEMORY, "Memory", "Memory allocation error"},
    {FW_ERROR_NOT_SUPPORTED, "NotSupported", "Operation not supported"},
    {FW_ERROR_USB_INIT, "UsbInit", "USB initialization failed"},
    {FW_ERROR_USB_DEVICE_NOT_FOUND, "UsbDeviceNotFound", "Device not found"},
    {FW_ERROR_USB_OPEN, "UsbOpen", "Failed to open device"},
    {FW_ERROR_USB_TRANSFER, "UsbTransfer", "USB transfer failed"},
    {FW_ERROR_USB_TIMEOUT, "UsbTimeout", "USB transfer timeout"},
    {FW_ERROR_PROTOCOL, "Protocol", "Protocol error"},
    {FW_ERROR_INVALID_RESPONSE, "InvalidResponse", "Invalid response from device"},
    {FW_ERROR_UNEXPECTED_STATUS, "UnexpectedStatus", "Unexpected status code"},
    {FW_ERROR_INVALID_STATE, "InvalidState", "Invalid device state"},
    {FW_ERROR_INVALID_DEVICE_MODE, "InvalidDeviceMode", "Invalid device mode"},
    {FW_ERROR_OPERATION_FAILED, "OperationFailed", "Operation failed"},
    {FW_ERROR_DEVICE_BUSY, "DeviceBusy", "Device is busy"},
    {FW_ERROR_DEVICE_NOT_READY, "DeviceNotReady", "Device not ready"},
    {FW_ERROR_FLASH_ACCESS, "FlashAccess", "Flash access error"},
    {FW_ERROR_FLASH_SIZE_PROBE, "FlashSizeProbe", "Flash size probing failed"},
    {FW_ERROR_FLASH_SET_ONOFF, "FlashSetOnOff", "Failed to set flash on/off"},
    {FW_ERROR_VERIFICATION, "Verification", "Verification failed"},
    {FW_ERROR_CRC_MISMATCH, "CrcMismatch", "CRC mismatch error"},
    {FW_ERROR_FILE_OPEN, "FileOpen", "Failed to open file"},
    {FW_ERROR_FILE_READ, "FileRead", "Failed to read file"},
    {FW_ERROR_FILE_WRITE, "FileWrite", "Failed to write file"},
    {FW_ERROR_FILE_SIZE, "FileSize", "File size error"},
};

/* Searches linearly and returns the first row with the code, or NULL for any unlisted code,
   including 0. */
static const struct fw_error_text *fw_find_error(int code) {
    for (size_t i = 0; i < sizeof fw_error_texts / sizeof fw_error_texts[0]; ++i) {
        if (fw_error_texts[i].code == code) return &fw_error_texts[i];
    }
    return NULL;
}

/* The returned strings are static and must not be freed. A NULL result must be handled by the
   caller. */
const char *fw_error_name(int code) {
    const struct fw_error_text *t = fw_find_error(code);
    return t ? t->name : NULL;
}

/* The message is looked up the same way as the name, with the same NULL for an unlisted code. */
const char *fw_error_message(int code) {
    const struct fw_error_text *t = fw_find_error(code);
    return t ? t->message : NULL;
}
