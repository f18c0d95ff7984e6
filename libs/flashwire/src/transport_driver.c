/* The vendor-driver transport, over the driver contract table: interfaces are found
 * by member index among all present USB device interfaces, matched by their path
 * text, opened by path and driven by two control codes. */
#include <ctype.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flashwire_internal.h"

/* This is the table in use, swapped by fw_set_driver_table; each entry point loads it once and
   uses that copy for the whole call. */
static _Atomic(const struct fw_driver_table *) driver_table = &fw_driver_platform_table;

const struct fw_driver_table *fw_set_driver_table(const struct fw_driver_table *table) {
    /* Passing NULL restores the platform table; the previous table is returned so a caller can put
       it back. */
    return atomic_exchange(&driver_table, table ? table : &fw_driver_platform_table);
}

const struct fw_driver_table *fw_driver_calls(void) { return atomic_load(&driver_table); }

/* MEMBER_END stops a walk, MEMBER_SKIP and MEMBER_OTHER are passed over, and MEMBER_NO_MEMORY
   aborts it. */
enum member_result { MEMBER_END, MEMBER_SKIP, MEMBER_OTHER, MEMBER_MATCH, MEMBER_NO_MEMORY };

/* Looks at one member. On MEMBER_MATCH *path holds its heap copy (caller frees). */
static enum member_result visit_member(const struct fw_driver_table *drv, void *list, uint32_t index, char **path) {
    *path = NULL;
    if (!drv->list_member(list, index)) return MEMBER_END;
    size_t size = drv->list_path_size(list, index);
    if (size == 0) return MEMBER_SKIP;
    char *detail = malloc(size);
    if (!detail) return MEMBER_NO_MEMORY;
    if (!drv->list_path(list, index, detail, size)) {
        free(detail);
        return MEMBER_SKIP;
    }
    /* Forcing the last byte to NUL keeps strstr inside the buffer even when the driver filled all
       of it. */
    detail[size - 1] = '\0';
    char pattern[FW_DEVICE_PATTERN_SIZE];
    /* The pattern uses lowercase hex and the path is lowered before the search, so upper-case
       VID_/PID_ text in a path matches too. */
    snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", FW_VENDOR_ID, FW_PRODUCT_ID);
    char *lower = malloc(size);
    if (!lower) {
        free(detail);
        return MEMBER_NO_MEMORY;
    }
    for (size_t i = 0; i < size; ++i) lower[i] = (char)tolower((unsigned char)detail[i]);
    bool match = strstr(lower, pattern) != NULL;
    free(lower);
    if (!match) {
        free(detail);
        return MEMBER_OTHER;
    }
    *path = detail;
    return MEMBER_MATCH;
}

static int drv_open_first(struct DeviceContext *ctx) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    const struct fw_driver_table *drv = fw_driver_calls();
    void *list = drv->list_open();
    if (!list) return FW_ERROR_USB_INIT;
    /* The result stays not-found unless a matching member is reached; skipped and foreign members
       are passed over. */
    int rc = FW_ERROR_USB_DEVICE_NOT_FOUND;
    for (uint32_t index = 0;; ++index) {
        char *path = NULL;
        enum member_result r = visit_member(drv, list, index, &path);
        if (r == MEMBER_END) break;
        if (r == MEMBER_NO_MEMORY) {
            rc = FW_ERROR_MEMORY;
            break;
        }
        if (r == MEMBER_MATCH) {
            /* The context takes ownership of the heap path, and drv_close frees it. */
            ctx->path = path;
            rc = 0;
            break;
        }
    }
    drv->list_close(list);
    return rc;
}

static int drv_open_at(struct DeviceContext *ctx, uint8_t bus, uint8_t port) {
    (void)bus; /* the driver has no bus numbers: scans report bus 0 */
    if (!ctx) return FW_ERROR_NULL_PTR;
    /* Ports are 1-based member indexes, as drv_scan reports them: port 3 looks only at member 2,
       and port 0 names no member. */
    if (port == 0) return FW_ERROR_USB_DEVICE_NOT_FOUND;
    const struct fw_driver_table *drv = fw_driver_calls();
    void *list = drv->list_open();
    if (!list) return FW_ERROR_USB_INIT;
    char *path = NULL;
    enum member_result r = visit_member(drv, list, (uint32_t)port - 1, &path);
    drv->list_close(list);
    if (r == MEMBER_NO_MEMORY) return FW_ERROR_MEMORY;
    if (r != MEMBER_MATCH) return FW_ERROR_USB_DEVICE_NOT_FOUND;
    ctx->path = path;
    return 0;
}

/* Two walks over one open list: the first counts the matches to size the array, the second fills
   it and stops after that many entries. */
static int drv_scan(struct DeviceListEntry **out, size_t *count) {
    if (!out || !count) return FW_ERROR_NULL_PTR;
    *out = NULL;
    *count = 0;
    const struct fw_driver_table *drv = fw_driver_calls();
    void *list = drv->list_open();
    if (!list) return FW_ERROR_USB_INIT;
    int rc = 0;
    size_t matches = 0;
    for (uint32_t index = 0; rc == 0; ++index) {
        char *path = NULL;
        enum member_result r = visit_member(drv, list, index, &path);
        free(path);
        if (r == MEMBER_END) break;
        if (r == MEMBER_NO_MEMORY) rc = FW_ERROR_MEMORY;
        if (r == MEMBER_MATCH) ++matches;
    }
    /* An empty first pass is reported as FW_ERROR_USB_DEVICE_NOT_FOUND rather than as zero
       entries. */
    if (rc == 0 && matches == 0) rc = FW_ERROR_USB_DEVICE_NOT_FOUND;
    struct DeviceListEntry *entries = NULL;
    if (rc == 0) {
        entries = calloc(matches, sizeof *entries);
        if (!entries) rc = FW_ERROR_MEMORY;
    }
    size_t written = 0;
    /* Example: if member 0 is foreign and members 1 and 2 are ours, the entries get port 2 and
       port 3, both on bus 0. */
    for (uint32_t index = 0; rc == 0 && written < matches; ++index) {
        char *path = NULL;
        enum member_result r = visit_member(drv, list, index, &path);
        free(path);
        if (r == MEMBER_END) break;
        if (r == MEMBER_NO_MEMORY) rc = FW_ERROR_MEMORY;
        /* The port is the 1-based position among all present interfaces. */
        if (r == MEMBER_MATCH) entries[written++] = (struct DeviceListEntry){0, (uint8_t)(index + 1), FW_VENDOR_ID, FW_PRODUCT_ID};
    }
    drv->list_close(list);
    if (rc != 0) {
        free(entries);
        return rc;
    }
    *out = entries;
    *count = written;
    return 0;
}

static int drv_claim(struct DeviceContext *ctx) {
    if (!ctx || !ctx->path) return FW_ERROR_NULL_PTR;
    /* Claim is where the handle is opened, from the path stored by an open call; without such a
       path it fails with NULL_PTR. */
    ctx->handle = fw_driver_calls()->open(ctx->path);
    if (ctx->handle == FW_DRIVER_INVALID_HANDLE) return FW_ERROR_USB_OPEN;
    return 0;
}

static int drv_close(struct DeviceContext *ctx) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    /* Can run again on the same context: handle and path are reset after release, and a NULL or
       invalid handle is not passed to the driver. */
    if (ctx->handle && ctx->handle != FW_DRIVER_INVALID_HANDLE) fw_driver_calls()->close(ctx->handle);
    ctx->handle = NULL;
    free(ctx->path);
    ctx->path = NULL;
    return 0;
}

static int drv_send(struct DeviceContext *ctx, const uint8_t *data, int64_t length) {
    if (!ctx->handle || ctx->handle == FW_DRIVER_INVALID_HANDLE || !data || length <= 0) return FW_ERROR_NULL_PTR;
    const struct fw_driver_table *drv = fw_driver_calls();
    while (length > 0) {
        /* Example: 300000 bytes go out as 131072, then 131072, then 37856. */
        uint32_t piece = length < FW_MAX_SEND ? (uint32_t)length : FW_MAX_SEND;
        uint32_t returned = 0;
        /* The driver takes the data in the output buffer of the control call. */
        if (!drv->ioctl(ctx->handle, FW_DRIVER_IOCTL_SEND, (void *)(uintptr_t)data, piece, &returned) || returned == 0) {
            /* A zero count fails the call instead of looping for ever on a device that accepts
               nothing. */
            return FW_ERROR_USB_TRANSFER;
        }
        /* A reply reporting more than was asked is clamped, so the pointer and the remaining
           length stay within the caller's buffer. */
        if (returned > piece) returned = piece;
        data += returned;
        length -= returned;
    }
    return 0;
}

/* A receive that comes back short continues for the rest: taking a short answer as
 * complete would hand the caller bytes that never arrived. */
static int drv_recv(struct DeviceContext *ctx, uint8_t *buffer, int64_t length) {
    if (!ctx->handle || ctx->handle == FW_DRIVER_INVALID_HANDLE || !buffer || length <= 0) return FW_ERROR_NULL_PTR;
    const struct fw_driver_table *drv = fw_driver_calls();
    while (length > 0) {
        /* Each request asks for the whole remainder, capped at the largest 32-bit count. */
        uint32_t piece = length < 0xFFFFFFFFLL ? (uint32_t)length : 0xFFFFFFFFu;
        uint32_t returned = 0;
        /* A zero-byte completion fails at once here, with no allowance for repeated empty
           completions as in the libusb path. */
        if (!drv->ioctl(ctx->handle, FW_DRIVER_IOCTL_RECV, buffer, piece, &returned) || returned == 0) {
            return FW_ERROR_USB_TRANSFER;
        }
        if (returned > piece) returned = piece;
        buffer += returned;
        length -= returned;
    }
    return 0;
}

const struct UsbTransport fw_driver_transport = {
    drv_send, drv_recv, drv_open_first, drv_open_at, drv_scan, drv_claim, drv_close,
};
