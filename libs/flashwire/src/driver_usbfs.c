/* The driver contract on Linux, served by usbfs, so that every transport setting
 * reaches real boards here too. The interfaces are the USB devices listed in sysfs (in
 * name order); a path names the device node and carries the IDs in the text the
 * transport matches; the two control codes become bulk transfers on the bulk
 * endpoints of interface 0. */
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "flashwire_internal.h"

#include <stdatomic.h>

#define USBFS_SYSFS "/sys/bus/usb/devices"
/* USBFS_PATH_SIZE is the size of each path slot. Bus 1, device 5, vendor 0x1234 and product 0x5678
   give "/dev/bus/usb/001/005#vid_1234&pid_5678", which is 38 characters plus the NUL; snprintf
   truncates any longer text to fit. */
#define USBFS_PATH_SIZE 96
/* The vendor driver waits without limit; a board that stopped answering would hold
 * the caller for ever, so usbfs transfers get the libusb transport's limit. */
#define USBFS_TIMEOUT_MS FW_LIBUSB_TIMEOUT_MS

/* There is one path slot per sysfs device, kept in sorted name order. A slot whose first byte is
   NUL marks a device whose attributes could not be read. count stays 0 unless the whole list was
   built. */
struct usbfs_list {
    size_t count;
    char (*paths)[USBFS_PATH_SIZE];
};

/* The handle keeps the call table that was loaded at open, so every later ioctl and close goes
   through that same table even if fw_set_usbfs_table swaps it. ep_in and ep_out stay 0 until
   find_bulk_endpoints sets them; ep_in carries bit 0x80. */
struct usbfs_handle {
    const struct fw_usbfs_table *calls;
    int fd;
    unsigned int ep_in;
    unsigned int ep_out;
};

/* Only the pointer is stored, so the caller's string must outlive any listing that uses it. A null
   root restores the default, and each listing loads it once. */
static _Atomic(const char *) sysfs_root = USBFS_SYSFS;

void fw_usbfs_set_sysfs_root(const char *root) { atomic_store(&sysfs_root, root ? root : USBFS_SYSFS); }

/* open and ioctl are variadic, so these wrappers give them the fixed signatures that the table's
   function pointers need. */
static int real_open(const char *path, int flags) { return open(path, flags); }
static int real_ioctl(int fd, unsigned long request, void *argument) { return ioctl(fd, request, argument); }

/* The initializer is positional, so its order must match the field order of fw_usbfs_table. */
static const struct fw_usbfs_table real_calls = {
    opendir, readdir, closedir, real_open, read, pread, real_ioctl, close,
};

static _Atomic(const struct fw_usbfs_table *) usbfs_table = &real_calls;

/* Returns the table in force before, so a caller can put it back later; null restores the real
   calls. Handles that are already open keep the table they captured. */
const struct fw_usbfs_table *fw_set_usbfs_table(const struct fw_usbfs_table *table) {
    return atomic_exchange(&usbfs_table, table ? table : &real_calls);
}

/* Reads at most 31 bytes of root/device/attribute and parses them with strtoul in the given base.
   A trailing newline is accepted, so "abcd\n" in base 16 gives 0xabcd. It returns false if the
   file is missing, the read is empty, no digit is parsed, or the value overflows. */
static bool read_sysfs_number(const struct fw_usbfs_table *sys, const char *root, const char *device,
                              const char *attribute, int base, unsigned long *value) {
    char name[512];
    snprintf(name, sizeof name, "%s/%s/%s", root, device, attribute);
    int fd = sys->open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[32] = {0};
    ssize_t n = sys->read(fd, text, sizeof text - 1);
    sys->close(fd);
    if (n <= 0) return false;
    char *end = NULL;
    /* strtoul sets ERANGE on overflow but never clears errno, so errno is reset here first. */
    errno = 0;
    *value = strtoul(text, &end, base);
    return errno == 0 && end != text;
}

/* qsort passes pointers to the array elements, and each element is a char *, hence the double
   dereference. */
static int by_name(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

/* Works in two passes: it collects and sorts the device names, then fills one path per name. It
   returns NULL if the directory cannot be opened or any allocation fails. An empty directory gives
   a list with count 0 and no paths. */
static void *usbfs_list_open(void) {
    const struct fw_usbfs_table *sys = atomic_load(&usbfs_table);
    const char *root = atomic_load(&sysfs_root);
    DIR *dir = sys->opendir(root);
    if (!dir) return NULL;
    struct usbfs_list *list = calloc(1, sizeof *list);
    char **names = NULL;
    size_t count = 0, capacity = 0;
    bool ok = list != NULL;
    for (struct dirent *e; ok && (e = sys->readdir(dir));) {
        /* Devices only: interfaces have a ':' in their name. */
        if (e->d_name[0] == '.' || strchr(e->d_name, ':')) continue;
        if (count == capacity) {
            /* The capacity grows 16, 32, 64 and so on. */
            capacity = capacity ? 2 * capacity : 16;
            char **grown = realloc(names, capacity * sizeof *names);
            if (!grown) ok = false;
            else names = grown;
        }
        /* count is incremented before the strdup result is checked, so a failed slot holds NULL;
           free(NULL) in the cleanup loop does nothing. */
        if (ok && !(names[count++] = strdup(e->d_name))) ok = false;
    }
    sys->closedir(dir);
    if (ok && count > 0) {
        qsort(names, count, sizeof *names, by_name);
        /* calloc zeroes each slot, so a device skipped below keeps an empty path. */
        list->paths = calloc(count, sizeof *list->paths);
        ok = list->paths != NULL;
    }
    for (size_t i = 0; ok && i < count; ++i) {
        unsigned long bus = 0, address = 0, vendor = 0, product = 0;
        if (!read_sysfs_number(sys, root, names[i], "busnum", 10, &bus) ||
            !read_sysfs_number(sys, root, names[i], "devnum", 10, &address) ||
            !read_sysfs_number(sys, root, names[i], "idVendor", 16, &vendor) ||
            !read_sysfs_number(sys, root, names[i], "idProduct", 16, &product)) {
            continue; /* gone meanwhile: an empty path, skipped by the transport */
        }
        snprintf(list->paths[i], USBFS_PATH_SIZE, "/dev/bus/usb/%03lu/%03lu#vid_%04lx&pid_%04lx", bus, address, vendor,
                 product);
    }
    /* count is published only once every step has succeeded. */
    if (ok) list->count = count;
    for (size_t i = 0; i < count; ++i) free(names[i]);
    free(names);
    if (!ok && list) {
        free(list->paths);
        free(list);
        return NULL;
    }
    return list;
}

/* Membership depends only on the index, so a skipped device is still a member even though its path
   is empty. */
static bool usbfs_list_member(void *list, uint32_t index) { return index < ((struct usbfs_list *)list)->count; }

/* Returns 0 both for an index out of range and for a skipped device. Otherwise it returns the
   length including the NUL. */
static size_t usbfs_list_path_size(void *list, uint32_t index) {
    struct usbfs_list *l = list;
    if (index >= l->count || l->paths[index][0] == '\0') return 0;
    return strlen(l->paths[index]) + 1;
}

static bool usbfs_list_path(void *list, uint32_t index, char *path, size_t size) {
    struct usbfs_list *l = list;
    if (index >= l->count || strlen(l->paths[index]) + 1 > size) return false;
    memcpy(path, l->paths[index], strlen(l->paths[index]) + 1);
    return true;
}

/* paths is NULL for an empty listing, and free accepts that. */
static void usbfs_list_close(void *list) {
    struct usbfs_list *l = list;
    free(l->paths);
    free(l);
}

/* Reading the node gives the device descriptor and then every configuration
 * descriptor; the endpoints of interface 0, alternate setting 0, are taken from the
 * first configuration. */
static bool find_bulk_endpoints(struct usbfs_handle *h) {
    uint8_t buffer[4096];
    ssize_t n = h->calls->pread(h->fd, buffer, sizeof buffer, 0);
    /* The read must hold at least the 18-byte device descriptor plus a 9-byte configuration
       header. Descriptors beyond the 4096-byte buffer are never seen. */
    if (n < 18 + 9) return false;
    /* buffer[0] is the device descriptor's length byte. */
    size_t at = buffer[0]; /* past the device descriptor */
    bool in_interface_0 = false;
    /* Each step advances by the descriptor's own length byte. The loop stops on a length below 2,
       which would otherwise never advance, and on a descriptor that runs past the bytes read. */
    while (at + 2 <= (size_t)n && buffer[at] >= 2 && at + buffer[at] <= (size_t)n) {
        const uint8_t *d = buffer + at;
        /* The first configuration descriptor sits exactly at buffer[0], so only a later one ends
           the walk. */
        if (d[1] == 2 && at > buffer[0]) break; /* a second configuration */
        /* d[2] is the interface number and d[3] the alternate setting. Any other interface clears
           the flag, so its endpoints are ignored. */
        if (d[1] == 4 && d[0] >= 9) in_interface_0 = d[2] == 0 && d[3] == 0;
        /* An attribute value of 2 in the low two bits marks a bulk endpoint. If two bulk endpoints
           share a direction, the later one wins. */
        if (d[1] == 5 && d[0] >= 7 && in_interface_0 && (d[3] & 3) == 2) {
            if (d[2] & 0x80) h->ep_in = d[2];
            else h->ep_out = d[2];
        }
        at += d[0];
    }
    return h->ep_in != 0 && h->ep_out != 0;
}

static void *usbfs_open(const char *path) {
    char node[USBFS_PATH_SIZE];
    size_t length = strcspn(path, "#");
    /* The "#vid_...&pid_..." suffix is cut off, so "/dev/bus/usb/001/005#vid_1234&pid_5678" opens
       "/dev/bus/usb/001/005". Paths outside /dev/bus/usb/, or 96 or more characters before the
       '#', are refused. */
    if (length >= sizeof node || strncmp(path, "/dev/bus/usb/", 13) != 0) return FW_DRIVER_INVALID_HANDLE;
    memcpy(node, path, length);
    node[length] = '\0';
    struct usbfs_handle *h = calloc(1, sizeof *h);
    if (!h) return FW_DRIVER_INVALID_HANDLE;
    h->calls = atomic_load(&usbfs_table);
    h->fd = h->calls->open(node, O_RDWR | O_CLOEXEC);
    if (h->fd < 0) {
        if (errno == EACCES || errno == EPERM) fw_warn_no_permission(node);
        free(h);
        return FW_DRIVER_INVALID_HANDLE;
    }
    /* A kernel driver bound to interface 0 is let go, as the libusb transport does. */
    struct usbdevfs_ioctl disconnect = {.ifno = FW_INTERFACE_NUMBER, .ioctl_code = USBDEVFS_DISCONNECT, .data = NULL};
    /* The result is ignored, so a device with no kernel driver bound still goes on to the claim. */
    h->calls->ioctl(h->fd, USBDEVFS_IOCTL, &disconnect);
    unsigned int interface_number = FW_INTERFACE_NUMBER;
    /* A failed claim, or a device lacking either bulk endpoint, closes the node and returns the
       invalid handle. */
    if (h->calls->ioctl(h->fd, USBDEVFS_CLAIMINTERFACE, &interface_number) != 0 || !find_bulk_endpoints(h)) {
        h->calls->close(h->fd);
        free(h);
        return FW_DRIVER_INVALID_HANDLE;
    }
    return h;
}

/* SEND goes out on ep_out and RECV comes in on ep_in. The bulk ioctl returns the byte count, which
   can be less than size. returned is zeroed first, so a failure reports 0. */
static bool usbfs_ioctl(void *handle, uint32_t code, void *buffer, uint32_t size, uint32_t *returned) {
    struct usbfs_handle *h = handle;
    *returned = 0;
    if (code != FW_DRIVER_IOCTL_SEND && code != FW_DRIVER_IOCTL_RECV) return false;
    struct usbdevfs_bulktransfer bulk = {
        .ep = code == FW_DRIVER_IOCTL_SEND ? h->ep_out : h->ep_in,
        .len = size,
        .timeout = USBFS_TIMEOUT_MS,
        .data = buffer,
    };
    int moved = h->calls->ioctl(h->fd, USBDEVFS_BULK, &bulk);
    if (moved < 0) return false;
    *returned = (uint32_t)moved;
    return true;
}

static void usbfs_close(void *handle) {
    struct usbfs_handle *h = handle;
    unsigned int interface_number = FW_INTERFACE_NUMBER;
    /* The release result is ignored; the node is closed regardless. */
    h->calls->ioctl(h->fd, USBDEVFS_RELEASEINTERFACE, &interface_number);
    h->calls->close(h->fd);
    free(h);
}

/* The order must match the fields of fw_driver_table. */
const struct fw_driver_table fw_driver_platform_table = {
    usbfs_list_open, usbfs_list_member, usbfs_list_path_size, usbfs_list_path,
    usbfs_list_close, usbfs_open, usbfs_ioctl, usbfs_close,
};
