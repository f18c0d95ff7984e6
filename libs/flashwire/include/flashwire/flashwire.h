/*
 * flashwire: the device protocol of boards that present USB ID 1F3A:EFE8, either in
 * the chip's boot-ROM mode (FEL) or running the flashing service (FES).
 *
 * Every entry point returns an int status: FW_SUCCESS (0) or one of the negative
 * fw_status codes listed with it. Results travel through out-parameters; lists the
 * library allocates are released by the caller with fw_free. The library holds no
 * locks and runs on the caller's thread; one struct DeviceContext belongs to one
 * thread at a time.
 *
 * Calling order on one connection:
 *   usb_open_first / usb_open_at -> usb_claim -> fel_query_version -> operations -> usb_close
 * The caller zero-fills the context before opening and closes it on every path, also
 * when open or claim failed.
 */
#ifndef FLASHWIRE_FLASHWIRE_H
#define FLASHWIRE_FLASHWIRE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#ifdef __linux__
#include <dirent.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define FW_VENDOR_ID 0x1F3A
#define FW_PRODUCT_ID 0xEFE8

/* Status codes. The core produces -1, -2, -3, -4, -10, -11, -12, -13, -20 and -24;
 * -21 stays inside the core; the others are named for callers that report them. */
enum fw_status {
    FW_SUCCESS = 0,
    FW_ERROR_INVALID_PARAM = -1,
    FW_ERROR_NULL_PTR = -2,
    FW_ERROR_MEMORY = -3,
    FW_ERROR_NOT_SUPPORTED = -4,
    FW_ERROR_USB_INIT = -10,
    FW_ERROR_USB_DEVICE_NOT_FOUND = -11,
    FW_ERROR_USB_OPEN = -12,
    FW_ERROR_USB_TRANSFER = -13,
    FW_ERROR_USB_TIMEOUT = -14,
    FW_ERROR_PROTOCOL = -20,
    FW_ERROR_INVALID_RESPONSE = -21,
    FW_ERROR_UNEXPECTED_STATUS = -22,
    FW_ERROR_NOT_FEL_MODE = -24, /* a FEL operation on a device that is not in mode 1 */
    FW_ERROR_INVALID_STATE = -30,
    FW_ERROR_INVALID_DEVICE_MODE = -31,
    FW_ERROR_OPERATION_FAILED = -32,
    FW_ERROR_DEVICE_BUSY = -33,
    FW_ERROR_DEVICE_NOT_READY = -34,
    FW_ERROR_FLASH_ACCESS = -40,
    FW_ERROR_FLASH_SIZE_PROBE = -41,
    FW_ERROR_FLASH_SET_ONOFF = -42,
    FW_ERROR_VERIFICATION = -50,
    FW_ERROR_CRC_MISMATCH = -51,
    FW_ERROR_FILE_OPEN = -60,
    FW_ERROR_FILE_READ = -61,
    FW_ERROR_FILE_WRITE = -62,
    FW_ERROR_FILE_SIZE = -63
};

/* Kind name ("InvalidParam") and message ("Invalid parameter") of a status code;
 * NULL for 0, -24 and every code without a kind of its own. */
const char *fw_error_name(int code);
const char *fw_error_message(int code);

/* ------------------------------------------------------------------ USB layer */

/* USB transport setting values. 1 selects the libusb transport, 0 and 2 the
 * vendor-driver transport. */
enum fw_usb_backend { FW_USB_BACKEND_AUTO = 0, FW_USB_BACKEND_LIBUSB = 1, FW_USB_BACKEND_WINUSB = 2 };

#define FW_VERSION_REPLY_SIZE 32
#define FW_CHIPID_SIZE 129
#define FW_VERIFY_ANSWER_SIZE 12

struct UsbTransport; /* the seven operations of one transport; internal */

/* One device connection. Zero-filled by the caller, released by usb_close. */
struct DeviceContext {
    void *handle;             /* libusb device handle or the driver's file handle */
    void *libusb_ctx;         /* libusb transport only */
    char *path;               /* vendor-driver transport only: the matched interface path */
    uint32_t ep_out;          /* bulk OUT endpoint, written by the libusb claim */
    uint32_t ep_in;           /* bulk IN endpoint, written by the libusb claim */
    uint8_t version_reply[FW_VERSION_REPLY_SIZE]; /* raw FEL version reply; mode at offset 16 */
    const struct UsbTransport *transport; /* the transport that opened this connection */
};

/* One scanned device. */
struct DeviceListEntry {
    uint8_t bus;
    uint8_t port;
    uint16_t vendor_id;
    uint16_t product_id;
};

/* Stores the transport setting. Returns 0, or FW_ERROR_INVALID_PARAM (value > 2,
 * setting unchanged). The setting is read when a connection opens or a scan starts;
 * an open connection keeps its transport. */
int set_usb_backend(uint32_t value);
/* The stored setting (0 at start). */
uint32_t get_usb_backend(void);

/* Opens the first matching device into ctx.
 * 0; FW_ERROR_NULL_PTR; FW_ERROR_MEMORY; FW_ERROR_USB_INIT (libusb context, libusb_open
 * failure with the line "ERROR: Can't connect to device\r\n" on standard error, or the
 * driver's interface list cannot be built); FW_ERROR_USB_DEVICE_NOT_FOUND. */
int usb_open_first(struct DeviceContext *ctx);
/* Opens the matching device at (bus, port) as usb_scan reports them. Like
 * usb_open_first; the libusb failure line is "ERROR: Can't connect to device at
 * bus=%d port=%d\r\n". The driver transport ignores bus; port 0 is never a device. */
int usb_open_at(struct DeviceContext *ctx, uint8_t bus, uint8_t port);
/* Lists all matching devices into a heap array released with fw_free.
 * 0 (count >= 1); FW_ERROR_NULL_PTR; FW_ERROR_MEMORY; FW_ERROR_USB_INIT;
 * FW_ERROR_USB_DEVICE_NOT_FOUND (also when nothing matches: never an empty list). */
int usb_scan(struct DeviceListEntry **list, size_t *count);
/* Makes the opened device ready for transfers.
 * 0; FW_ERROR_NULL_PTR; FW_ERROR_USB_INIT (libusb: no handle, claim or configuration
 * failure); FW_ERROR_USB_OPEN (driver: the interface cannot be opened). */
int usb_claim(struct DeviceContext *ctx);
/* Releases everything ctx holds, also after a failed open or claim.
 * 0; FW_ERROR_NULL_PTR. */
int usb_close(struct DeviceContext *ctx);
/* Moves exactly length bytes on ctx's OUT / IN endpoint through ctx's transport.
 * 0; FW_ERROR_NULL_PTR (no handle, no buffer, length <= 0); FW_ERROR_USB_TRANSFER
 * (a transfer failed, or kept completing with no bytes). */
int usb_send(struct DeviceContext *ctx, const void *data, int64_t length);
int usb_recv(struct DeviceContext *ctx, void *buffer, int64_t length);

void fw_free(void *p);

/* ------------------------------------------------------------------ framing */

#define FW_USB_REQUEST_READ 0x11
#define FW_USB_REQUEST_WRITE 0x12

/* Sends one 32-byte "AWUC" request. 0; FW_ERROR_NULL_PTR; FW_ERROR_USB_TRANSFER. */
int usb_send_request(struct DeviceContext *ctx, uint8_t request, uint32_t length);
/* Receives one 13-byte "AWUS" status block. Returns its status byte (0..255);
 * FW_ERROR_NULL_PTR; FW_ERROR_USB_TRANSFER; FW_ERROR_INVALID_RESPONSE (no magic). */
int usb_read_status(struct DeviceContext *ctx);
/* One USB write / read message: request, data phase, status.
 * 0; FW_ERROR_NULL_PTR; FW_ERROR_USB_TRANSFER; FW_ERROR_PROTOCOL (status block missing,
 * malformed or non-zero). */
int fel_usb_write(struct DeviceContext *ctx, const void *data, uint32_t length);
int fel_usb_read(struct DeviceContext *ctx, void *buffer, uint32_t length);

/* ------------------------------------------------------------------ FEL */

enum fw_device_mode {
    FW_DEVICE_MODE_NULL = 0,
    FW_DEVICE_MODE_FEL = 1,
    FW_DEVICE_MODE_SRV = 2,
    FW_DEVICE_MODE_UPDATE_COOL = 3,
    FW_DEVICE_MODE_UPDATE_HOT = 4
};

/* FEL version query into ctx->version_reply. 0; FW_ERROR_NULL_PTR;
 * FW_ERROR_USB_TRANSFER (every failure of the exchange). */
int fel_query_version(struct DeviceContext *ctx);
/* Mode from the version reply (0 before the query); never fails. */
uint16_t get_device_mode(const struct DeviceContext *ctx);
/* "DEVICE_MODE_NULL", "DEVICE_MODE_FEL", ... or "UNKNOWN_DEVICE_MODE"; static text. */
const char *get_device_mode_name(const struct DeviceContext *ctx);
/* u32 chip version (offset 8) and scratch address (offset 20) of the version reply. */
uint32_t get_chip_version(const struct DeviceContext *ctx);
uint32_t get_scratch_address(const struct DeviceContext *ctx);

/* Starts execution at address; the device's status byte is read and ignored.
 * 0; FW_ERROR_NULL_PTR; FW_ERROR_NOT_FEL_MODE; FW_ERROR_USB_TRANSFER; FW_ERROR_PROTOCOL. */
int fel_exec(struct DeviceContext *ctx, uint32_t address);
/* Reads / writes device memory in pieces of at most 64 KiB; the address wraps past
 * 0xFFFFFFFF. 0; FW_ERROR_NULL_PTR; FW_ERROR_NOT_FEL_MODE; FW_ERROR_INVALID_PARAM
 * (length <= 0, or beyond the 32-bit address space); FW_ERROR_USB_TRANSFER;
 * FW_ERROR_PROTOCOL. A failure stops at the failing piece. */
int fel_read(struct DeviceContext *ctx, uint32_t address, void *buffer, int64_t length);
int fel_write(struct DeviceContext *ctx, uint32_t address, const void *data, int64_t length);

/* ------------------------------------------------------------------ FES */

#define FW_FES_DIR_SEND 0
#define FW_FES_DIR_RECV 1
#define FW_FES_DIR_NONE 2

#define FW_FES_DOWN 0x206
#define FW_FES_UP 0x207
#define FW_FES_QUERY_STORAGE 0x209
#define FW_FES_FLASH_SET_ON 0x20A
#define FW_FES_FLASH_SET_OFF 0x20B
#define FW_FES_VERIFY_VALUE 0x20C
#define FW_FES_VERIFY_STATUS 0x20D
#define FW_FES_PROBE_FLASH_SIZE 0x20E
#define FW_FES_TOOL_MODE 0x20F
#define FW_FES_VERIFY_UBOOT_BLK 0x214
#define FW_FES_QUERY_SECURE 0x230
#define FW_FES_GET_CHIPID 0x232

#define FW_FES_FINISH_FLAG 0x10000u
#define FW_FES_CHUNK 0x10000

/* Every FES entry point: 0; FW_ERROR_NULL_PTR; FW_ERROR_INVALID_PARAM (device not in
 * mode 2, checked before anything is sent); FW_ERROR_USB_TRANSFER; FW_ERROR_PROTOCOL. */

/* One FES transaction: 20-byte request (parameter bytes copied when 1..12 long),
 * data phase by direction (FW_FES_DIR_SEND, FW_FES_DIR_RECV, any other: none), status. */
int fes_transfer(struct DeviceContext *ctx, int direction, uint16_t command, const void *params,
                 int64_t param_size, void *data, int64_t data_length);
/* Writes / reads length bytes in pieces of at most 64 KiB, parameters {address, piece
 * length, tag | finish flag on the last piece}; the address advances in bytes when
 * (tag & 0x7FFF) != 0, else in 512-byte sectors. Also FW_ERROR_INVALID_PARAM for
 * length <= 0. */
int fes_down(struct DeviceContext *ctx, const void *data, int64_t length, uint32_t address, uint32_t tag);
int fes_up(struct DeviceContext *ctx, void *buffer, int64_t length, uint32_t address, uint32_t tag);
int fes_query_storage(struct DeviceContext *ctx, uint32_t *storage_type);
int fes_probe_flash_size(struct DeviceContext *ctx, uint32_t *flash_size);
int fes_query_secure(struct DeviceContext *ctx, uint32_t *secure_state);
int fes_flash_set_onoff(struct DeviceContext *ctx, uint32_t storage_type, bool on);
int fes_tool_mode(struct DeviceContext *ctx, uint32_t tool_mode, uint32_t next_mode);
/* Verification answers: 12 bytes, u32 flag, u32 fes_crc, u32 media_crc. */
int fes_verify_value(struct DeviceContext *ctx, uint32_t address, uint64_t size, uint8_t answer[FW_VERIFY_ANSWER_SIZE]);
int fes_verify_status(struct DeviceContext *ctx, uint32_t tag, uint8_t answer[FW_VERIFY_ANSWER_SIZE]);
int fes_verify_uboot_blk(struct DeviceContext *ctx, uint32_t tag, uint8_t answer[FW_VERIFY_ANSWER_SIZE]);
int fes_get_chipid(struct DeviceContext *ctx, uint8_t chipid[FW_CHIPID_SIZE]);

/* ------------------------------------------------------------------ payloads */

enum fw_payload_arch { FW_PAYLOAD_ARM32 = 0, FW_PAYLOAD_AARCH64 = 1, FW_PAYLOAD_RISCV = 2 };

/* Selects the payload programs by id. 0; FW_ERROR_INVALID_PARAM (unknown id, selection
 * unchanged). Needs no device. */
int payloads_init(uint32_t id);
/* Reads / writes one 32-bit word of device memory by running the selected program
 * from the scratch area. 0; FW_ERROR_NULL_PTR; FW_ERROR_NOT_FEL_MODE;
 * FW_ERROR_NOT_SUPPORTED (nothing selected, or aarch64); the FEL errors. */
int payloads_readl(struct DeviceContext *ctx, uint32_t address, uint32_t *value);
int payloads_writel(struct DeviceContext *ctx, uint32_t value, uint32_t address);

/* ------------------------------------------------------------------ lower layers
 *
 * Each transport runs on a table of the platform calls it needs. Production fills
 * them with the real calls; tests install fakes with fw_set_libusb_table and
 * fw_set_driver_table (NULL restores the real table; the previous one is returned).
 * Install tables before any connection opens and keep them alive while one is open.
 */

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_device_descriptor;
struct libusb_config_descriptor;

/* The libusb calls of the libusb transport, with libusb's own signatures. */
struct fw_libusb_table {
    int (*init)(struct libusb_context **ctx);
    void (*exit)(struct libusb_context *ctx);
    ssize_t (*get_device_list)(struct libusb_context *ctx, struct libusb_device ***list);
    void (*free_device_list)(struct libusb_device **list, int unref_devices);
    int (*get_device_descriptor)(struct libusb_device *dev, struct libusb_device_descriptor *desc);
    uint8_t (*get_bus_number)(struct libusb_device *dev);
    uint8_t (*get_port_number)(struct libusb_device *dev);
    int (*open)(struct libusb_device *dev, struct libusb_device_handle **handle);
    int (*kernel_driver_active)(struct libusb_device_handle *handle, int interface_number);
    int (*detach_kernel_driver)(struct libusb_device_handle *handle, int interface_number);
    int (*claim_interface)(struct libusb_device_handle *handle, int interface_number);
    struct libusb_device *(*get_device)(struct libusb_device_handle *handle);
    int (*get_active_config_descriptor)(struct libusb_device *dev, struct libusb_config_descriptor **config);
    void (*free_config_descriptor)(struct libusb_config_descriptor *config);
    int (*bulk_transfer)(struct libusb_device_handle *handle, unsigned char endpoint, unsigned char *data, int length,
                         int *transferred, unsigned int timeout);
    int (*release_interface)(struct libusb_device_handle *handle, int interface_number);
    void (*close)(struct libusb_device_handle *handle);
};

#define FW_DRIVER_INVALID_HANDLE ((void *)(intptr_t)-1)
#define FW_DRIVER_IOCTL_SEND 0x0022201Eu
#define FW_DRIVER_IOCTL_RECV 0x00222021u

/* The vendor-driver contract: the present USB device interfaces visited by member
 * index, each with a path text; open a path; move data with the two control codes
 * (the data always in the output buffer); close. */
struct fw_driver_table {
    /* The set of present USB device interfaces; NULL when it cannot be built. */
    void *(*list_open)(void);
    /* Whether member index exists; false ends the enumeration. */
    bool (*list_member)(void *list, uint32_t index);
    /* Bytes needed for the member's path including its NUL; 0 skips the member. */
    size_t (*list_path_size)(void *list, uint32_t index);
    /* Writes the member's path; false skips the member. */
    bool (*list_path)(void *list, uint32_t index, char *path, size_t size);
    void (*list_close)(void *list);
    /* Opens a path for reading and writing; FW_DRIVER_INVALID_HANDLE on failure. */
    void *(*open)(const char *path);
    /* One control call; false on failure. *returned is the number of bytes moved. */
    bool (*ioctl)(void *handle, uint32_t code, void *buffer, uint32_t size, uint32_t *returned);
    void (*close)(void *handle);
};

const struct fw_libusb_table *fw_set_libusb_table(const struct fw_libusb_table *table);
const struct fw_driver_table *fw_set_driver_table(const struct fw_driver_table *table);

/* Linux: the folder in which the driver stand-in lists USB devices
 * ("/sys/bus/usb/devices"); tests point it at a tree of their own, NULL restores it.
 * The text is kept by reference and must stay valid until it is replaced. */
void fw_usbfs_set_sysfs_root(const char *root);

#ifdef __linux__
/* The system calls of the Linux driver stand-in: the sysfs listing and attribute
 * reads, and the usbfs device node. Their own signatures, but for open and ioctl,
 * whose optional argument is dropped or one pointer. Failures set errno. Installed
 * with fw_set_usbfs_table like the other tables; an open handle keeps the table it
 * was opened with. */
struct fw_usbfs_table {
    DIR *(*opendir)(const char *path);
    struct dirent *(*readdir)(DIR *dir);
    int (*closedir)(DIR *dir);
    int (*open)(const char *path, int flags);
    ssize_t (*read)(int fd, void *buffer, size_t size);
    ssize_t (*pread)(int fd, void *buffer, size_t size, off_t offset);
    int (*ioctl)(int fd, unsigned long request, void *argument);
    int (*close)(int fd);
};

const struct fw_usbfs_table *fw_set_usbfs_table(const struct fw_usbfs_table *table);
#endif

#ifdef __cplusplus
}
#endif

#endif /* FLASHWIRE_FLASHWIRE_H */
