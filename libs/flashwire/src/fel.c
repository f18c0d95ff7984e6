/* FEL, the boot ROM's protocol: version query, memory read and write, execute. Each
 * FEL command is a 16-byte request in a USB write message, followed by its data
 * message (if any) and an 8-byte FEL status in a USB read message. */
#include <string.h>

#include "flashwire_internal.h"

#define FEL_VERSION 0x001
#define FEL_WRITE 0x101
#define FEL_EXEC 0x102
#define FEL_READ 0x103
#define FEL_REQUEST_SIZE 16
#define FEL_STATUS_SIZE 8
#define FEL_CHUNK 0x10000
/* The whole 32-bit address space; anything longer would wrap onto itself. */
#define FEL_MAX_LENGTH 0x100000000LL

static int fel_send_request(struct DeviceContext *ctx, uint16_t command, uint32_t address, uint32_t length) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    uint8_t request[FEL_REQUEST_SIZE] = {0};
    fw_put_u16(request, command);
    fw_put_u32(request + 4, address);
    fw_put_u32(request + 8, length);
    return fel_usb_write(ctx, request, sizeof request) == 0 ? 0 : FW_ERROR_USB_TRANSFER;
}

/* The status byte is read so that the exchange completes; its value never changes a
 * result. */
static int fel_read_status(struct DeviceContext *ctx) {
    uint8_t status[FEL_STATUS_SIZE] = {0};
    return fel_usb_read(ctx, status, sizeof status) == 0 ? 0 : FW_ERROR_USB_TRANSFER;
}

int fel_query_version(struct DeviceContext *ctx) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    if (fel_send_request(ctx, FEL_VERSION, 0, 0) != 0) return FW_ERROR_USB_TRANSFER;
    if (fel_usb_read(ctx, ctx->version_reply, FW_VERSION_REPLY_SIZE) != 0) return FW_ERROR_USB_TRANSFER;
    if (fel_read_status(ctx) != 0) return FW_ERROR_USB_TRANSFER;
    return 0;
}

uint16_t get_device_mode(const struct DeviceContext *ctx) { return ctx ? fw_get_u16(ctx->version_reply + 16) : 0; }

const char *get_device_mode_name(const struct DeviceContext *ctx) {
    switch (get_device_mode(ctx)) {
    case FW_DEVICE_MODE_NULL: return "DEVICE_MODE_NULL";
    case FW_DEVICE_MODE_FEL: return "DEVICE_MODE_FEL";
    case FW_DEVICE_MODE_SRV: return "DEVICE_MODE_SRV";
    case FW_DEVICE_MODE_UPDATE_COOL: return "DEVICE_MODE_UPDATE_COOL";
    case FW_DEVICE_MODE_UPDATE_HOT: return "DEVICE_MODE_UPDATE_HOT";
    default: return "UNKNOWN_DEVICE_MODE";
    }
}

uint32_t get_chip_version(const struct DeviceContext *ctx) { return ctx ? fw_get_u32(ctx->version_reply + 8) : 0; }

uint32_t get_scratch_address(const struct DeviceContext *ctx) { return ctx ? fw_get_u32(ctx->version_reply + 20) : 0; }

int fel_exec(struct DeviceContext *ctx, uint32_t address) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    if (get_device_mode(ctx) != FW_DEVICE_MODE_FEL) return FW_ERROR_NOT_FEL_MODE;
    int rc = fel_send_request(ctx, FEL_EXEC, address, 0);
    if (rc != 0) return rc;
    return fel_read_status(ctx);
}

static int fel_move(struct DeviceContext *ctx, uint16_t command, uint32_t address, uint8_t *data, int64_t length) {
    if (!ctx || !data) return FW_ERROR_NULL_PTR;
    if (get_device_mode(ctx) != FW_DEVICE_MODE_FEL) return FW_ERROR_NOT_FEL_MODE;
    if (length <= 0 || length > FEL_MAX_LENGTH) return FW_ERROR_INVALID_PARAM;
    while (length > 0) {
        uint32_t chunk = length < FEL_CHUNK ? (uint32_t)length : FEL_CHUNK;
        int rc = fel_send_request(ctx, command, address, chunk);
        if (rc == 0) {
            rc = command == FEL_READ ? fel_usb_read(ctx, data, chunk) : fel_usb_write(ctx, data, chunk);
        }
        if (rc == 0) rc = fel_read_status(ctx);
        if (rc < 0) return rc;
        address += chunk;
        data += chunk;
        length -= chunk;
    }
    return 0;
}

int fel_read(struct DeviceContext *ctx, uint32_t address, void *buffer, int64_t length) {
    return fel_move(ctx, FEL_READ, address, buffer, length);
}

int fel_write(struct DeviceContext *ctx, uint32_t address, const void *data, int64_t length) {
    /* The data is only ever sent, never written through this pointer. */
    return fel_move(ctx, FEL_WRITE, address, (uint8_t *)(uintptr_t)data, length);
}
