/* The USB message framing around every FEL exchange: a 32-byte "AWUC" request, the
 * data phase, a 13-byte "AWUS" status block. */
#include <string.h>

#include "flashwire_internal.h"

#define FW_USB_REQUEST_SIZE 32
#define FW_USB_STATUS_SIZE 13

/* Builds the 32-byte request block: the tag at bytes 0-3, the data-phase length little-endian at
   bytes 8-11 with its low byte repeated at 15, the request code at 16, and every other byte zero. */
int usb_send_request(struct DeviceContext *ctx, uint8_t request, uint32_t length) {
    if (!ctx || !ctx->handle) return FW_ERROR_NULL_PTR;
    uint8_t block[FW_USB_REQUEST_SIZE] = {0};
    memcpy(block, "AWUC", 4);
    fw_put_u32(block + 8, length);
    block[15] = (uint8_t)length;
    block[16] = request;
    return usb_send(ctx, block, sizeof block) == 0 ? 0 : FW_ERROR_USB_TRANSFER;
}

/* Returns the device's status byte at offset 12, where 0 means success, or a negative error when
   the transfer fails or the block lacks the AWUS tag. */
int usb_read_status(struct DeviceContext *ctx) {
    if (!ctx || !ctx->handle) return FW_ERROR_NULL_PTR;
    uint8_t block[FW_USB_STATUS_SIZE] = {0};
    if (usb_recv(ctx, block, sizeof block) != 0) return FW_ERROR_USB_TRANSFER;
    if (memcmp(block, "AWUS", 4) != 0) return FW_ERROR_INVALID_RESPONSE;
    return block[12];
}

int fel_usb_write(struct DeviceContext *ctx, const void *data, uint32_t length) {
    if (!ctx || !data) return FW_ERROR_NULL_PTR;
    int rc = usb_send_request(ctx, FW_USB_REQUEST_WRITE, length);
    if (rc != 0) return rc;
    /* A zero length skips the data phase, but the request and the status block are still
       exchanged. */
    if (length > 0 && usb_send(ctx, data, length) != 0) return FW_ERROR_USB_TRANSFER;
    /* Any nonzero result from the status read, a transport error included, is reported as
       FW_ERROR_PROTOCOL. */
    return usb_read_status(ctx) == 0 ? 0 : FW_ERROR_PROTOCOL;
}

int fel_usb_read(struct DeviceContext *ctx, void *buffer, uint32_t length) {
    if (!ctx || !buffer) return FW_ERROR_NULL_PTR;
    int rc = usb_send_request(ctx, FW_USB_REQUEST_READ, length);
    if (rc != 0) return rc;
    if (length > 0 && usb_recv(ctx, buffer, length) != 0) return FW_ERROR_USB_TRANSFER;
    return usb_read_status(ctx) == 0 ? 0 : FW_ERROR_PROTOCOL;
}
