/* Payload programs: read or write one 32-bit word of device memory by copying a small
 * program to the device's scratch area and executing it there. */
#include <stdatomic.h>
#include <stddef.h>

#include "flashwire_internal.h"

typedef int (*fw_readl_fn)(struct DeviceContext *ctx, uint32_t address, uint32_t *value);
typedef int (*fw_writel_fn)(struct DeviceContext *ctx, uint32_t value, uint32_t address);

/* One entry per payload architecture: payloads_init matches id against the FW_PAYLOAD_* value, and
   the two pointers then serve every later readl and writel. */
struct PayloadArch {
    char name[32];
    uint32_t id;
    fw_readl_fn readl;
    fw_writel_fn writel;
};

/* Caches and barriers first, so the freshly written program is what runs. */
static const uint32_t arm32_readl_program[12] = {
    0xE3A00000, 0xEE080F17, 0xEE070F15, 0xEE070FD5, 0xEE070F9A, 0xEE070F95,
    0xEAFFFFFF, 0xE59F000C, 0xE28F100C, 0xE5902000, 0xE5812000, 0xE12FFF1E,
};
static const uint32_t arm32_writel_program[11] = {
    0xE3A00000, 0xEE080F17, 0xEE070F15, 0xEE070FD5, 0xEE070F9A, 0xEE070F95,
    0xEAFFFFFF, 0xE59F0008, 0xE59F1008, 0xE5801000, 0xE12FFF1E,
};
static const uint32_t riscv_readl_program[12] = {
    0x00400337, 0x7C032073, 0x0000100F, 0x0040006F, 0x00000297, 0x02028293,
    0x0002A283, 0x0002A283, 0x00000317, 0x01430313, 0x00532023, 0x00008067,
};
static const uint32_t riscv_writel_program[12] = {
    0x00400337, 0x7C032073, 0x0000100F, 0x0040006F, 0x00000297, 0x02028293,
    0x0002A283, 0x00000317, 0x01830313, 0x00032303, 0x0062A023, 0x00008067,
};

/* Serialises the words little-endian into a 48-byte buffer and writes them at `at`, so count must
   not exceed 12, the length of the longest program. */
static int write_program(struct DeviceContext *ctx, uint32_t at, const uint32_t *words, size_t count) {
    uint8_t bytes[48];
    for (size_t i = 0; i < count; ++i) fw_put_u32(bytes + 4 * i, words[i]);
    return fel_write(ctx, at, bytes, (int64_t)(4 * count));
}

/* With count 1 only the first word is written; with count 2 the first and then the second. */
static int write_words(struct DeviceContext *ctx, uint32_t at, uint32_t first, uint32_t second, int count) {
    uint8_t bytes[8];
    fw_put_u32(bytes, first);
    fw_put_u32(bytes + 4, second);
    return fel_write(ctx, at, bytes, 4 * count);
}

/* Both readl programs take the address at S + 48 and leave the word at S + 52. */
static int run_readl(struct DeviceContext *ctx, const uint32_t *program, uint32_t address, uint32_t *value) {
    if (!value) return FW_ERROR_NULL_PTR;
    /* The steps run in order and stop at the first failure, and *value is set only when all four
       succeed, so a failed read leaves it untouched. */
    uint32_t s = get_scratch_address(ctx);
    uint8_t answer[4] = {0};
    int rc = write_program(ctx, s, program, 12);
    if (rc == 0) rc = write_words(ctx, s + 48, address, 0, 1);
    if (rc == 0) rc = fel_exec(ctx, s);
    if (rc == 0) rc = fel_read(ctx, s + 52, answer, sizeof answer);
    if (rc == 0) *value = fw_get_u32(answer);
    return rc;
}

static int arm32_readl(struct DeviceContext *ctx, uint32_t address, uint32_t *value) {
    return run_readl(ctx, arm32_readl_program, address, value);
}

static int riscv_readl(struct DeviceContext *ctx, uint32_t address, uint32_t *value) {
    return run_readl(ctx, riscv_readl_program, address, value);
}

static int run_writel(struct DeviceContext *ctx, const uint32_t *program, size_t words, uint32_t value, uint32_t address) {
    uint32_t s = get_scratch_address(ctx);
    /* The parameters follow right after the code: the address at slot and the value at slot+4. For
       arm32's 11 words slot is S+44 and the value lands at S+48; for riscv's 12 words slot is S+48
       and the value lands at S+52. */
    uint32_t slot = s + (uint32_t)(4 * words);
    int rc = write_program(ctx, s, program, words);
    if (rc == 0) rc = write_words(ctx, slot, address, value, 2);
    /* Nothing is read back, so success means only that the writes and the execute were accepted. */
    if (rc == 0) rc = fel_exec(ctx, s);
    return rc;
}

static int arm32_writel(struct DeviceContext *ctx, uint32_t value, uint32_t address) {
    return run_writel(ctx, arm32_writel_program, 11, value, address);
}

static int riscv_writel(struct DeviceContext *ctx, uint32_t value, uint32_t address) {
    return run_writel(ctx, riscv_writel_program, 12, value, address);
}

/* aarch64 can be selected through payloads_init, but both of its operations answer
   FW_ERROR_NOT_SUPPORTED. */
static int aarch64_readl(struct DeviceContext *ctx, uint32_t address, uint32_t *value) {
    (void)ctx, (void)address, (void)value;
    return FW_ERROR_NOT_SUPPORTED;
}

static int aarch64_writel(struct DeviceContext *ctx, uint32_t value, uint32_t address) {
    (void)ctx, (void)value, (void)address;
    return FW_ERROR_NOT_SUPPORTED;
}

/* The first entry whose id matches wins, so ids must stay unique. */
static const struct PayloadArch payload_archs[] = {
    {"aarch64", FW_PAYLOAD_AARCH64, aarch64_readl, aarch64_writel},
    {"arm32", FW_PAYLOAD_ARM32, arm32_readl, arm32_writel},
    {"riscv", FW_PAYLOAD_RISCV, riscv_readl, riscv_writel},
};

/* Set from the command thread, read by device jobs on other threads. */
static _Atomic(const struct PayloadArch *) selected_payload = NULL;

/* An unknown id returns FW_ERROR_INVALID_PARAM and leaves any earlier selection in place. */
int payloads_init(uint32_t id) {
    for (size_t i = 0; i < sizeof payload_archs / sizeof payload_archs[0]; ++i) {
        if (payload_archs[i].id == id) {
            atomic_store(&selected_payload, &payload_archs[i]);
            return 0;
        }
    }
    return FW_ERROR_INVALID_PARAM;
}

int payloads_readl(struct DeviceContext *ctx, uint32_t address, uint32_t *value) {
    if (!ctx || !value) return FW_ERROR_NULL_PTR;
    /* The mode check comes before the architecture check, so a device outside FEL mode reports
       NOT_FEL_MODE even before payloads_init has run. */
    if (get_device_mode(ctx) != FW_DEVICE_MODE_FEL) return FW_ERROR_NOT_FEL_MODE;
    const struct PayloadArch *arch = atomic_load(&selected_payload);
    /* The selection stays NULL until a payloads_init call succeeds. */
    if (!arch) return FW_ERROR_NOT_SUPPORTED;
    return arch->readl(ctx, address, value);
}

int payloads_writel(struct DeviceContext *ctx, uint32_t value, uint32_t address) {
    if (!ctx) return FW_ERROR_NULL_PTR;
    if (get_device_mode(ctx) != FW_DEVICE_MODE_FEL) return FW_ERROR_NOT_FEL_MODE;
    const struct PayloadArch *arch = atomic_load(&selected_payload);
    if (!arch) return FW_ERROR_NOT_SUPPORTED;
    return arch->writel(ctx, value, address);
}
