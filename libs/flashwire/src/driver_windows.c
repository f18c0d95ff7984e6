/* The driver contract on Windows: present USB device interfaces from SetupAPI by
 * member index, the interface opened with CreateFileA, data moved by DeviceIoControl
 * with the vendor driver's two control codes. */
#include <windows.h>
#include <setupapi.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "flashwire_internal.h"

/* The device-interface class of USB devices. */
static const GUID usb_device_interface_class = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

/* The list caches the one member it last enumerated. An index of UINT32_MAX means nothing is
   cached, so asking path_size and then path for the same index enumerates only once. */
struct windows_list {
    HDEVINFO set;
    uint32_t index; /* the member `data` describes */
    SP_DEVICE_INTERFACE_DATA data;
};

static void *windows_list_open(void) {
    HDEVINFO set = SetupDiGetClassDevsA(&usb_device_interface_class, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return NULL;
    struct windows_list *list = calloc(1, sizeof *list);
    if (!list) {
        SetupDiDestroyDeviceInfoList(set);
        return NULL;
    }
    list->set = set;
    list->index = UINT32_MAX;
    return list;
}

/* A failed enumeration also drops the cache, so the next select enumerates again. */
static bool windows_list_member(void *list, uint32_t index) {
    struct windows_list *l = list;
    l->data.cbSize = sizeof l->data;
    if (!SetupDiEnumDeviceInterfaces(l->set, NULL, &usb_device_interface_class, index, &l->data)) {
        l->index = UINT32_MAX;
        return false;
    }
    l->index = index;
    return true;
}

static bool windows_select(struct windows_list *l, uint32_t index) {
    return l->index == index || windows_list_member(l, index);
}

/* The size of the whole detail record: the caller's buffer doubles as it. */
static size_t windows_list_path_size(void *list, uint32_t index) {
    struct windows_list *l = list;
    if (!windows_select(l, index)) return 0;
    DWORD required = 0;
    /* This call has no buffer, so it fails by design and reports the needed size in required. If
       nothing is reported, 0 comes back. */
    SetupDiGetDeviceInterfaceDetailA(l->set, &l->data, NULL, 0, &required, NULL);
    return required;
}

static bool windows_list_path(void *list, uint32_t index, char *path, size_t size) {
    struct windows_list *l = list;
    /* The detail record is written over the caller's buffer in place, so the buffer must hold at
       least the record's fixed part. */
    if (!windows_select(l, index) || size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return false;
    SP_DEVICE_INTERFACE_DETAIL_DATA_A *detail = (SP_DEVICE_INTERFACE_DETAIL_DATA_A *)(void *)path;
    /* cbSize must be the fixed record size, not the buffer size. */
    detail->cbSize = sizeof *detail;
    if (!SetupDiGetDeviceInterfaceDetailA(l->set, &l->data, detail, (DWORD)size, NULL, NULL)) return false;
    size_t offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    size_t length = strnlen(path + offset, size - offset);
    /* The device path starts inside the record, so it is moved to the front of the buffer. memmove
       is used because source and target overlap. length is at most size - offset, so the NUL stays
       inside the buffer. */
    memmove(path, path + offset, length);
    path[length] = '\0';
    return true;
}

static void windows_list_close(void *list) {
    struct windows_list *l = list;
    SetupDiDestroyDeviceInfoList(l->set);
    free(l);
}

static void *windows_open(const char *path) {
    /* The handle is opened for reading and writing, and lets other handles share the device. */
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                           NULL);
    return h == INVALID_HANDLE_VALUE ? FW_DRIVER_INVALID_HANDLE : (void *)h;
}

static bool windows_ioctl(void *handle, uint32_t code, void *buffer, uint32_t size, uint32_t *returned) {
    DWORD moved = 0;
    /* The buffer is given only as the output buffer, with no input buffer, for either control
       code. */
    BOOL ok = DeviceIoControl((HANDLE)handle, code, NULL, 0, buffer, size, &moved, NULL);
    *returned = (uint32_t)moved;
    return ok != FALSE;
}

static void windows_close(void *handle) { CloseHandle((HANDLE)handle); }

const struct fw_driver_table fw_driver_platform_table = {
    windows_list_open, windows_list_member, windows_list_path_size, windows_list_path,
    windows_list_close, windows_open,       windows_ioctl,          windows_close,
};
