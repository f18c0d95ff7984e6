/* The libusb transport, over a table of libusb calls (fakes in tests). */
#include <libusb.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

#include "flashwire_internal.h"

/* This is the default table: each slot is the libusb function of the same name,
   fw_set_libusb_table replaces it, and NULL restores it. */
const struct fw_libusb_table fw_libusb_real_table = {
    .init = libusb_init,
    .exit = libusb_exit,
    .get_device_list = libusb_get_device_list,
    .free_device_list = libusb_free_device_list,
    .get_device_descriptor = libusb_get_device_descriptor,
    .get_bus_number = libusb_get_bus_number,
    .get_port_number = libusb_get_port_number,
    .open = libusb_open,
    .kernel_driver_active = libusb_kernel_driver_active,
    .detach_kernel_driver = libusb_detach_kernel_driver,
    .claim_interface = libusb_claim_interface,
    .get_device = libusb_get_device,
    .get_active_config_descriptor = libusb_get_active_config_descriptor,
    .free_config_descriptor = libusb_free_config_descriptor,
    .bulk_transfer = libusb_bulk_transfer,
    .release_interface = libusb_release_interface,
    .close = libusb_close,
};

/* Each entry point loads this once, so a table swap during a call does not mix two tables within
   one operation. */
static _Atomic(const struct fw_libusb_table *) libusb_table = &fw_libusb_real_table;

const struct fw_libusb_table *fw_set_libusb_table(const struct fw_libusb_table *table) {
    return atomic_exchange(&libusb_table, table ? table : &fw_libusb_real_table);
}

const struct fw_libusb_table *fw_libusb_calls(void) { return atomic_load(&libusb_table); }

static bool is_ours(const struct libusb_device_descriptor *d) {
    return d->idVendor == FW_VENDOR_ID && d->idProduct == FW_PRODUCT_ID;
}

/* Shared by both opens: a context in the record and the device list. */
static int lu_list(struct DeviceContext *ctx, const struct fw_libusb_table *lu, libusb_device ***list) {
    libusb_context *usb = NULL;
    if (lu->init(&usb) != 0) return FW_ERROR_USB_INIT;
    /* The context is stored before the list call so that lu_close can still exit it when listing
       fails. */
    ctx->libusb_ctx = usb;
    ssize_t n = lu->get_device_list(usb, list);
    if (n <= 0) {
        /* A negative count means no list was allocated, so only an empty list is freed; either way
           the caller sees not-found. */
        if (n == 0) lu->free_device_list(*list, 1);
        return FW_ERROR_USB_DEVICE_NOT_FOUND;
    }
    return 0;
}

/* Opens the first matching device, or with `at` the one at (bus, port). Without `at`
 * an unreadable descriptor ends the search; with it, that device is passed over. */
static int lu_open(struct DeviceContext *ctx, bool at, uint8_t bus, uint8_t port) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    const struct fw_libusb_table *lu = fw_libusb_calls();
    libusb_device **list = NULL;
    int rc = lu_list(ctx, lu, &list);
    if (rc != 0) return rc;
    rc = FW_ERROR_USB_DEVICE_NOT_FOUND;
    /* libusb ends the device list with a NULL entry, which stops this loop. */
    for (size_t i = 0; list[i]; ++i) {
        struct libusb_device_descriptor desc;
        if (lu->get_device_descriptor(list[i], &desc) != 0) {
            if (at) continue;
            break;
        }
        if (!is_ours(&desc)) continue;
        /* With at, a device must match both bus and port; for example, a request for bus 1 port 4
           passes over one of ours at bus 1 port 3. */
        if (at && (lu->get_bus_number(list[i]) != bus || lu->get_port_number(list[i]) != port)) continue;
        libusb_device_handle *handle = NULL;
        int opened = lu->open(list[i], &handle);
        if (opened != 0) {
            if (at) fprintf(stderr, "ERROR: Can't connect to device at bus=%d port=%d\r\n", bus, port);
            else fprintf(stderr, "ERROR: Can't connect to device\r\n");
            /* Only an access refusal adds the udev hint; other open errors print just the connect
               error. */
            if (opened == LIBUSB_ERROR_ACCESS) {
                char what[48];
                snprintf(what, sizeof what, "the board at bus=%d port=%d", lu->get_bus_number(list[i]),
                         lu->get_port_number(list[i]));
                fw_warn_no_permission(what);
            }
            rc = FW_ERROR_USB_INIT;
        } else {
            ctx->handle = handle;
            rc = 0;
        }
        /* The search stops at the first candidate whatever the open result, so a second matching
           board is not tried after a failed open. */
        break;
    }
    /* Freeing the list with unref does not release the opened handle, since libusb_open holds its
       own device reference. */
    lu->free_device_list(list, 1);
    return rc;
}

static int lu_open_first(struct DeviceContext *ctx) { return lu_open(ctx, false, 0, 0); }

static int lu_open_at(struct DeviceContext *ctx, uint8_t bus, uint8_t port) { return lu_open(ctx, true, bus, port); }

static int lu_scan(struct DeviceListEntry **out, size_t *count) {
    if (!out || !count) return FW_ERROR_NULL_PTR;
    *out = NULL;
    *count = 0;
    const struct fw_libusb_table *lu = fw_libusb_calls();
    libusb_context *usb = NULL;
    /* The scan uses its own short-lived context and exits it before returning, so it leaves no
       connection state behind. */
    if (lu->init(&usb) != 0) return FW_ERROR_USB_INIT;
    libusb_device **list = NULL;
    ssize_t n = lu->get_device_list(usb, &list);
    /* Zero devices falls through: with no matches the result is FW_ERROR_USB_DEVICE_NOT_FOUND,
       after the list is freed. */
    if (n < 0) {
        lu->exit(usb);
        return FW_ERROR_USB_DEVICE_NOT_FOUND;
    }
    size_t matches = 0;
    struct libusb_device_descriptor desc;
    for (ssize_t i = 0; i < n; ++i) {
        if (lu->get_device_descriptor(list[i], &desc) == 0 && is_ours(&desc)) ++matches;
    }
    int rc = FW_ERROR_USB_DEVICE_NOT_FOUND;
    struct DeviceListEntry *entries = NULL;
    size_t written = 0;
    if (matches > 0) {
        entries = calloc(matches, sizeof *entries);
        rc = entries ? 0 : FW_ERROR_MEMORY;
    }
    /* The second pass rereads each descriptor and stops after matches entries, so the array is
       never overrun. */
    for (ssize_t i = 0; rc == 0 && i < n && written < matches; ++i) {
        if (lu->get_device_descriptor(list[i], &desc) != 0 || !is_ours(&desc)) continue;
        entries[written++] = (struct DeviceListEntry){lu->get_bus_number(list[i]), lu->get_port_number(list[i]),
                                                      desc.idVendor, desc.idProduct};
    }
    lu->free_device_list(list, 1);
    lu->exit(usb);
    if (rc != 0) return rc;
    *out = entries;
    *count = written;
    return 0;
}

static int lu_claim(struct DeviceContext *ctx) {
    if (!ctx || !ctx->handle) return FW_ERROR_USB_INIT;
    const struct fw_libusb_table *lu = fw_libusb_calls();
    libusb_device_handle *handle = ctx->handle;
    /* A return of 1 means a kernel driver holds interface 0, which would block the claim, so it is
       detached first; the detach result is not checked. */
    if (lu->kernel_driver_active(handle, FW_INTERFACE_NUMBER) == 1) {
        lu->detach_kernel_driver(handle, FW_INTERFACE_NUMBER);
    }
    if (lu->claim_interface(handle, FW_INTERFACE_NUMBER) != 0) return FW_ERROR_USB_INIT;
    struct libusb_config_descriptor *config = NULL;
    /* On these failures interface 0 stays claimed, and lu_close releases it. */
    if (lu->get_active_config_descriptor(lu->get_device(handle), &config) != 0 || !config) return FW_ERROR_USB_INIT;
    /* Every alternate setting of every interface is scanned, and a later bulk endpoint overwrites
       an earlier one, so the last bulk IN and the last bulk OUT found are the ones used. */
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const struct libusb_interface *iface = &config->interface[i];
        for (int a = 0; a < iface->num_altsetting; ++a) {
            const struct libusb_interface_descriptor *alt = &iface->altsetting[a];
            for (int e = 0; e < alt->bNumEndpoints; ++e) {
                const struct libusb_endpoint_descriptor *ep = &alt->endpoint[e];
                /* The low two bits of bmAttributes are the transfer type, and bit 7 of the address
                   marks IN. */
                if ((ep->bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK) continue;
                if (ep->bEndpointAddress & LIBUSB_ENDPOINT_IN) ctx->ep_in = ep->bEndpointAddress;
                else ctx->ep_out = ep->bEndpointAddress;
            }
        }
    }
    lu->free_config_descriptor(config);
    return 0;
}

/* The interface is released and the handle closed before the context that owns them is exited;
   both pointers are cleared, so a second close does nothing. */
static int lu_close(struct DeviceContext *ctx) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    const struct fw_libusb_table *lu = fw_libusb_calls();
    if (ctx->handle) {
        lu->release_interface(ctx->handle, FW_INTERFACE_NUMBER);
        lu->close(ctx->handle);
        ctx->handle = NULL;
    }
    if (ctx->libusb_ctx) {
        lu->exit(ctx->libusb_ctx);
        ctx->libusb_ctx = NULL;
    }
    return 0;
}

/* Moves exactly length bytes. A transfer may complete with fewer bytes; the rest goes
 * in the next one. Completions without any byte are tolerated only a few times in a
 * row. */
static int lu_move(struct DeviceContext *ctx, unsigned char endpoint, uint8_t *data, int64_t length, int64_t max_piece) {
    if (!ctx || !ctx->handle || !data || length <= 0) return FW_ERROR_NULL_PTR;
    const struct fw_libusb_table *lu = fw_libusb_calls();
    int empty = 0;
    while (length > 0) {
        /* Example for a send: 200000 bytes go as 131072 and then 68928; max_piece never exceeds
           INT_MAX, so the cast keeps the value. */
        int piece = (int)(length < max_piece ? length : max_piece);
        int moved = 0;
        /* Any error from libusb, including a timeout after FW_LIBUSB_TIMEOUT_MS, fails the whole
           move. */
        if (lu->bulk_transfer(ctx->handle, endpoint, data, piece, &moved, FW_LIBUSB_TIMEOUT_MS) != 0) {
            return FW_ERROR_USB_TRANSFER;
        }
        if (moved <= 0) {
            /* The counter counts only consecutive empty completions, and the eighth in a row gives
               up. */
            if (++empty >= FW_MAX_EMPTY_COMPLETIONS) return FW_ERROR_USB_TRANSFER;
            continue;
        }
        /* Any progress resets the counter, so a slow device that trickles bytes is not cut off by
           this limit. */
        empty = 0;
        if (moved > piece) moved = piece; /* never trust a count beyond what was asked */
        data += moved;
        length -= moved;
    }
    return 0;
}

/* ep_out is set by lu_claim, so sends need a device that has been claimed. */
static int lu_send(struct DeviceContext *ctx, const uint8_t *data, int64_t length) {
    /* libusb takes a non-const buffer for both directions; OUT transfers only read it. */
    return lu_move(ctx, (unsigned char)ctx->ep_out, (uint8_t *)(uintptr_t)data, length, FW_MAX_SEND);
}

static int lu_recv(struct DeviceContext *ctx, uint8_t *buffer, int64_t length) {
    /* Receives ask for the whole remainder at once, as far as an int reaches. */
    return lu_move(ctx, (unsigned char)ctx->ep_in, buffer, length, 0x7FFFFFFF);
}

const struct UsbTransport fw_libusb_transport = {
    lu_send, lu_recv, lu_open_first, lu_open_at, lu_scan, lu_claim, lu_close,
};
