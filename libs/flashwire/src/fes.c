/* FES, the flashing service's protocol: one transaction per command, a 20-byte
 * request with up to 12 parameter bytes, an optional data phase and a status block. */
#include <string.h>

#include "flashwire_internal.h"

/* The request layout is the command at byte 0, the parameters at bytes 4 to 15, and "AWUC" at
   bytes 16 to 19. */
#define FES_REQUEST_SIZE 20
#define FES_PARAM_SIZE 12

/* The device mode recorded by the last version query must be SRV, or the call returns
   INVALID_PARAM without touching USB. Direction NONE, or a length of 0, means no data phase, and
   data is then ignored. */
int fes_transfer(struct DeviceContext *ctx, int direction, uint16_t command, const void *params,
                 int64_t param_size, void *data, int64_t data_length) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    if (get_device_mode(ctx) != FW_DEVICE_MODE_SRV) return FW_ERROR_INVALID_PARAM;
    bool has_data = data_length > 0 && (direction == FW_FES_DIR_SEND || direction == FW_FES_DIR_RECV);
    /* Checked before the request goes out, so a refused call leaves the device idle. */
    if (has_data && !data) return FW_ERROR_NULL_PTR;
    uint8_t request[FES_REQUEST_SIZE] = {0};
    fw_put_u16(request, command);
    /* If param_size is above 12 or not positive, no parameter is copied and the parameter bytes
       stay zero. */
    if (params && param_size > 0 && param_size <= FES_PARAM_SIZE) memcpy(request + 4, params, (size_t)param_size);
    memcpy(request + 16, "AWUC", 4);
    /* The steps run in order: request, then data, then status. A failed send or data phase gives
       USB_TRANSFER, and a failed status gives PROTOCOL. */
    if (usb_send(ctx, request, sizeof request) != 0) return FW_ERROR_USB_TRANSFER;
    if (has_data) {
        int rc = direction == FW_FES_DIR_SEND ? usb_send(ctx, data, data_length) : usb_recv(ctx, data, data_length);
        if (rc != 0) return FW_ERROR_USB_TRANSFER;
    }
    /* The status block is read even when there was no data phase. */
    return usb_read_status(ctx) == 0 ? 0 : FW_ERROR_PROTOCOL;
}

/* Each chunk of at most FW_FES_CHUNK bytes is its own transaction, and only the last one carries
   FW_FES_FINISH_FLAG. For example, 2.5 chunks take three transactions, and the third moves half a
   chunk with the flag set. */
static int fes_transfer_chunked(struct DeviceContext *ctx, uint16_t command, uint8_t *data, int64_t length,
                                uint32_t address, uint32_t tag) {
    if (!ctx || !data) return FW_ERROR_NULL_PTR;
    if (length <= 0) return FW_ERROR_INVALID_PARAM;
    int direction = command == FW_FES_DOWN ? FW_FES_DIR_SEND : FW_FES_DIR_RECV;
    uint64_t remaining = (uint64_t)length;
    while (remaining > 0) {
        uint32_t chunk = remaining < FW_FES_CHUNK ? (uint32_t)remaining : FW_FES_CHUNK;
        uint8_t params[FES_PARAM_SIZE];
        fw_put_u32(params, address);
        fw_put_u32(params + 4, chunk);
        fw_put_u32(params + 8, remaining == chunk ? tag | FW_FES_FINISH_FLAG : tag);
        int rc = fes_transfer(ctx, direction, command, params, sizeof params, data, chunk);
        /* The loop stops at the first failure, and chunks sent before it stay sent. */
        if (rc != 0) return rc;
        /* A tag whose low 15 bits are zero, such as none (0x0000) or flash (0x8000), addresses
           512-byte sectors, so a 65536-byte chunk advances the address by 128. Any other tag
           advances it by the bytes sent. */
        address += (tag & 0x7FFF) != 0 ? chunk : chunk / 512;
        data += chunk;
        remaining -= chunk;
    }
    return 0;
}

/* The tag here is the raw number, sent as given. */
int fes_down(struct DeviceContext *ctx, const void *data, int64_t length, uint32_t address, uint32_t tag) {
    /* Down transfers only ever send from this buffer. */
    return fes_transfer_chunked(ctx, FW_FES_DOWN, (uint8_t *)(uintptr_t)data, length, address, tag);
}

int fes_up(struct DeviceContext *ctx, void *buffer, int64_t length, uint32_t address, uint32_t tag) {
    return fes_transfer_chunked(ctx, FW_FES_UP, buffer, length, address, tag);
}

/* out is written only when the transaction succeeds. */
static int fes_query_u32(struct DeviceContext *ctx, uint16_t command, uint32_t *out) {
    if (!ctx || !out) return FW_ERROR_NULL_PTR;
    uint8_t answer[4] = {0};
    int rc = fes_transfer(ctx, FW_FES_DIR_RECV, command, NULL, 0, answer, sizeof answer);
    if (rc == 0) *out = fw_get_u32(answer);
    return rc;
}

int fes_query_storage(struct DeviceContext *ctx, uint32_t *storage_type) {
    return fes_query_u32(ctx, FW_FES_QUERY_STORAGE, storage_type);
}

int fes_probe_flash_size(struct DeviceContext *ctx, uint32_t *flash_size) {
    return fes_query_u32(ctx, FW_FES_PROBE_FLASH_SIZE, flash_size);
}

int fes_query_secure(struct DeviceContext *ctx, uint32_t *secure_state) {
    return fes_query_u32(ctx, FW_FES_QUERY_SECURE, secure_state);
}

/* The three 32-bit words fill all 12 parameter bytes. */
static int fes_command3(struct DeviceContext *ctx, uint16_t command, uint32_t a, uint32_t b, uint32_t c, int direction,
                        uint8_t *data, int64_t length) {
    uint8_t params[FES_PARAM_SIZE];
    fw_put_u32(params, a);
    fw_put_u32(params + 4, b);
    fw_put_u32(params + 8, c);
    return fes_transfer(ctx, direction, command, params, sizeof params, data, length);
}

/* The storage type goes in the first word, and there is no data phase. */
int fes_flash_set_onoff(struct DeviceContext *ctx, uint32_t storage_type, bool on) {
    return fes_command3(ctx, on ? FW_FES_FLASH_SET_ON : FW_FES_FLASH_SET_OFF, storage_type, 0, 0, FW_FES_DIR_NONE, NULL,
                        0);
}

int fes_tool_mode(struct DeviceContext *ctx, uint32_t tool_mode, uint32_t next_mode) {
    return fes_command3(ctx, FW_FES_TOOL_MODE, tool_mode, next_mode, 0, FW_FES_DIR_NONE, NULL, 0);
}

/* The address fills bytes 0 to 3 and the 64-bit size fills bytes 4 to 11. */
int fes_verify_value(struct DeviceContext *ctx, uint32_t address, uint64_t size, uint8_t answer[FW_VERIFY_ANSWER_SIZE]) {
    if (!ctx || !answer) return FW_ERROR_NULL_PTR;
    uint8_t params[FES_PARAM_SIZE];
    fw_put_u32(params, address);
    fw_put_u64(params + 4, size);
    return fes_transfer(ctx, FW_FES_DIR_RECV, FW_FES_VERIFY_VALUE, params, sizeof params, answer,
                        FW_VERIFY_ANSWER_SIZE);
}

/* The tag goes in the third parameter word; the first two are zero. */
int fes_verify_status(struct DeviceContext *ctx, uint32_t tag, uint8_t answer[FW_VERIFY_ANSWER_SIZE]) {
    if (!ctx || !answer) return FW_ERROR_NULL_PTR;
    return fes_command3(ctx, FW_FES_VERIFY_STATUS, 0, 0, tag, FW_FES_DIR_RECV, answer, FW_VERIFY_ANSWER_SIZE);
}

int fes_verify_uboot_blk(struct DeviceContext *ctx, uint32_t tag, uint8_t answer[FW_VERIFY_ANSWER_SIZE]) {
    if (!ctx || !answer) return FW_ERROR_NULL_PTR;
    return fes_command3(ctx, FW_FES_VERIFY_UBOOT_BLK, 0, 0, tag, FW_FES_DIR_RECV, answer, FW_VERIFY_ANSWER_SIZE);
}

/* The device's answer fills all FW_CHIPID_SIZE bytes, and no terminator is added here. */
int fes_get_chipid(struct DeviceContext *ctx, uint8_t chipid[FW_CHIPID_SIZE]) {
    if (!ctx || !chipid) return FW_ERROR_NULL_PTR;
    return fes_transfer(ctx, FW_FES_DIR_RECV, FW_FES_GET_CHIPID, NULL, 0, chipid, FW_CHIPID_SIZE);
}
