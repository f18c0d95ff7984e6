/* The transport setting and the entry points that run the chosen transport. A
 * connection remembers the transport that opened it; only opens and scans read the
 * setting. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

#include "flashwire_internal.h"

/* Written by the command thread, read by device jobs on other threads. */
static _Atomic uint32_t usb_backend_setting = FW_USB_BACKEND_AUTO;

int set_usb_backend(uint32_t value) {
    if (value > FW_USB_BACKEND_WINUSB) return FW_ERROR_INVALID_PARAM;
    atomic_store(&usb_backend_setting, value);
    return 0;
}

uint32_t get_usb_backend(void) { return atomic_load(&usb_backend_setting); }

static const struct UsbTransport *selected_transport(void) {
#ifndef FLASHWIRE_NO_LIBUSB
    if (get_usb_backend() == FW_USB_BACKEND_LIBUSB) return &fw_libusb_transport;
#endif
    return &fw_driver_transport;
}

static const struct UsbTransport *context_transport(struct DeviceContext *ctx) {
    if (!ctx->transport) ctx->transport = selected_transport();
    return ctx->transport;
}

int usb_open_first(struct DeviceContext *ctx) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    return context_transport(ctx)->open_first(ctx);
}

int usb_open_at(struct DeviceContext *ctx, uint8_t bus, uint8_t port) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    return context_transport(ctx)->open_at(ctx, bus, port);
}

int usb_scan(struct DeviceListEntry **list, size_t *count) { return selected_transport()->scan(list, count); }

int usb_claim(struct DeviceContext *ctx) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    return context_transport(ctx)->claim(ctx);
}

int usb_close(struct DeviceContext *ctx) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    if (!ctx->transport) return 0; /* never opened: nothing to release */
    return ctx->transport->close(ctx);
}

int usb_send(struct DeviceContext *ctx, const void *data, int64_t length) {
    if (!ctx || !ctx->transport) return FW_ERROR_NULL_PTR;
    return ctx->transport->send(ctx, data, length);
}

int usb_recv(struct DeviceContext *ctx, void *buffer, int64_t length) {
    if (!ctx || !ctx->transport) return FW_ERROR_NULL_PTR;
    return ctx->transport->recv(ctx, buffer, length);
}

void fw_free(void *p) { free(p); }

void fw_warn_no_permission(const char *device) {
    fprintf(stderr, "WARNING: No permission to open %s: install the udev rule " FW_UDEV_RULE " (see README)\r\n",
            device);
}
