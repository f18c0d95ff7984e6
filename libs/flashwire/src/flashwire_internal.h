/* Internal header of the flashwire core: the transport table and the pieces shared
 * between the source files. */
#ifndef FLASHWIRE_INTERNAL_H
#define FLASHWIRE_INTERNAL_H

#include "flashwire/flashwire.h"

#define FW_INTERFACE_NUMBER 0
#define FW_MAX_SEND 0x20000
#define FW_LIBUSB_TIMEOUT_MS 10000
/* A transfer that keeps completing with no bytes is given up after this many tries in
 * a row, so a device that answers nothing never holds the caller for ever. */
#define FW_MAX_EMPTY_COMPLETIONS 8
#define FW_DEVICE_PATTERN_SIZE 64

/* The seven operations of one transport, in slot order. */
struct UsbTransport {
    int (*send)(struct DeviceContext *ctx, const uint8_t *data, int64_t length);
    int (*recv)(struct DeviceContext *ctx, uint8_t *buffer, int64_t length);
    int (*open_first)(struct DeviceContext *ctx);
    int (*open_at)(struct DeviceContext *ctx, uint8_t bus, uint8_t port);
    int (*scan)(struct DeviceListEntry **list, size_t *count);
    int (*claim)(struct DeviceContext *ctx);
    int (*close)(struct DeviceContext *ctx);
};

#ifndef FLASHWIRE_NO_LIBUSB
extern const struct UsbTransport fw_libusb_transport;
const struct fw_libusb_table *fw_libusb_calls(void);
extern const struct fw_libusb_table fw_libusb_real_table;
#endif
extern const struct UsbTransport fw_driver_transport;
const struct fw_driver_table *fw_driver_calls(void);
/* The platform's driver table: the vendor driver on Windows, usbfs on Linux. */
extern const struct fw_driver_table fw_driver_platform_table;

/* The udev rule that lets the logged-in user open the boards, as the repository
 * ships it; an open refused for lack of permission names it. */
#define FW_UDEV_RULE "config/udev/70-quorvane.rules"
void fw_warn_no_permission(const char *device);

/* Little-endian stores and loads. */
static inline void fw_put_u16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void fw_put_u32(uint8_t *p, uint32_t v) {
    fw_put_u16(p, (uint16_t)v);
    fw_put_u16(p + 2, (uint16_t)(v >> 16));
}
static inline void fw_put_u64(uint8_t *p, uint64_t v) {
    fw_put_u32(p, (uint32_t)v);
    fw_put_u32(p + 4, (uint32_t)(v >> 32));
}
static inline uint16_t fw_get_u16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t fw_get_u32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

#endif
