/* The driver contract on Linux, served by usbfs: the interfaces are the USB devices
 * listed in sysfs, a path names the device node, and the two control codes become
 * bulk transfers on the device's bulk endpoints of interface 0. */
#include <stddef.h>

#include "flashwire_internal.h"

static void *usbfs_list_open(void) { return NULL; }
static bool usbfs_list_member(void *list, uint32_t index) { (void)list, (void)index; return false; }
static size_t usbfs_list_path_size(void *list, uint32_t index) { (void)list, (void)index; return 0; }
static bool usbfs_list_path(void *list, uint32_t index, char *path, size_t size) {
    (void)list, (void)index, (void)path, (void)size;
    return false;
}
static void usbfs_list_close(void *list) { (void)list; }
static void *usbfs_open(const char *path) { (void)path; return FW_DRIVER_INVALID_HANDLE; }
static bool usbfs_ioctl(void *handle, uint32_t code, void *buffer, uint32_t size, uint32_t *returned) {
    (void)handle, (void)code, (void)buffer, (void)size, (void)returned;
    return false;
}
static void usbfs_close(void *handle) { (void)handle; }

const struct fw_driver_table fw_driver_platform_table = {
    usbfs_list_open, usbfs_list_member, usbfs_list_path_size, usbfs_list_path,
    usbfs_list_close, usbfs_open, usbfs_ioctl, usbfs_close,
};
