// The Linux stand-in of the driver contract, over a sysfs tree of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "flashwire/flashwire.hpp"

namespace {

namespace fs = std::filesystem;
using flashwire::DeviceConnection;

class Usbfs : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("flashwire-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        set_usb_backend(2);
    }
    void TearDown() override {
        fw_usbfs_set_sysfs_root(nullptr);
        set_usb_backend(0);
        fs::remove_all(root);
    }
    void device(const std::string& name, int bus, int address, const char* vendor, const char* product) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "busnum") << bus << "\n";
        std::ofstream(root / name / "devnum") << address << "\n";
        std::ofstream(root / name / "idVendor") << vendor << "\n";
        std::ofstream(root / name / "idProduct") << product << "\n";
    }
    fs::path root;
};

TEST_F(Usbfs, DevicesInNameOrderWithPortsByPosition) {
    device("usb1", 1, 1, "1d6b", "0002");
    device("2-4", 2, 9, "1f3a", "efe8");
    device("1-1", 1, 5, "1F3A", "EFE8");
    device("2-3", 2, 3, "0bda", "8153");
    fs::create_directories(root / "1-1:1.0");  // an interface, not a device
    fs::create_directories(root / "3-1");      // attributes gone: skipped, still counted
    fw_usbfs_set_sysfs_root(root.c_str());

    auto listed = DeviceConnection::scan();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    // Order: 1-1, 2-3, 2-4, 3-1, usb1.
    EXPECT_EQ(listed.value()[0].port, 1);
    EXPECT_EQ(listed.value()[1].port, 3);

    DeviceConnection c;
    ASSERT_TRUE(c.open_at(0, 3).ok());
    EXPECT_STREQ(c.context()->path, "/dev/bus/usb/002/009#vid_1f3a&pid_efe8");
    // No such device node on this machine: the interface cannot be opened.
    EXPECT_EQ(c.claim().error().name(), "UsbOpen");
    DeviceConnection other;
    EXPECT_EQ(other.open_at(0, 2).error().code(), -11);
}

TEST_F(Usbfs, MissingTreeOrNoBoard) {
    std::string absent = root / "absent";
    fw_usbfs_set_sysfs_root(absent.c_str());
    EXPECT_EQ(DeviceConnection::scan().error().code(), -10);
    device("usb1", 1, 1, "1d6b", "0002");
    fw_usbfs_set_sysfs_root(root.c_str());
    EXPECT_EQ(DeviceConnection::scan().error().code(), -11);
    DeviceConnection c;
    EXPECT_EQ(c.open_first().error().code(), -11);
}

}  // namespace
