#pragma once

#include "Support/FileSystemRoot.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// What the disk, volume and drive readers learn about block devices from
// sysfs ("/sys/block", "/sys/class/block", "/sys/dev/block").
namespace blockdevices {

// Blanks (spaces, tabs and the other horizontal space characters) removed
// from both ends; line breaks stay. Device names are padded with blanks.
std::string trimmedBlanks(std::string_view text);

// The device folder of a block device under /sys/devices, as sysfs links it
// ("/sys/devices/pci0000:00/.../block/sda/sda1"); nothing when `name` is not
// a block device.
std::optional<std::string> devicePath(const FileSystemRoot& root, std::string_view name);

// Whether the device is made up by the kernel (loop, zram, device-mapper,
// md): it lives under /sys/devices/virtual.
bool isVirtual(const FileSystemRoot& root, std::string_view name);

// The whole disk a block device lives on: itself for a whole disk, the disk
// of a partition, and for a device-mapper or md device the whole disk under
// its first underlying device. Nothing when it cannot be followed.
std::optional<std::string> wholeDisk(const FileSystemRoot& root, std::string_view name);

// Whether a whole disk sits behind an external interconnect: its device path
// passes through a USB or FireWire bus, or the kernel marks its medium
// removable.
bool isExternal(const FileSystemRoot& root, std::string_view disk);

// The kernel name of the block device with the number "major:minor"
// ("8:1" → "sda1"); nothing when there is none.
std::optional<std::string> nameOfNumber(const FileSystemRoot& root, std::string_view majorMinor);

} // namespace blockdevices
} // namespace tavrick
