/*
 * Builds a USB HID gadget by writing a tree of configfs folders and attributes, binds it to a
 * controller, and opens the character devices the kernel then provides. The steps depend on each
 * other: functions are described before they are linked into the configuration, the links are in
 * place before the controller is named, and the nodes are looked up only after that. Create notes
 * each folder and link as it makes it. On an early return the half-filled object is destroyed, and
 * its destructor undoes exactly what was noted, so no step needs cleanup of its own.
 */
#include "tools/virtual-footswitch/UsbGadget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/DeviceLink.h"

namespace kelvora::vfs {
namespace {

constexpr auto kNodeWait = std::chrono::seconds(5);  // devtmpfs makes /dev/hidgN on binding
constexpr auto kNodePollStep = std::chrono::milliseconds(10);

// A value of 0x0C45 becomes "0x0c45", which with its terminator takes 7 of the 8 bytes.
std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Gives an empty string when the file cannot be opened, the same as for an empty first line.
std::string ReadLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// configfs attributes take one write of the whole value.
bool WriteAttribute(const std::string& path, std::span<const std::uint8_t> value, std::string* error)
{
    // Without O_CREAT a missing attribute is reported as an error.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const ssize_t put = ::write(fd, value.data(), value.size());
    // Kept before close, which may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (put != static_cast<ssize_t>(value.size())) {
        *error = "cannot write " + path + ": " + (put < 0 ? std::strerror(saved) : "short write");
        return false;
    }
    return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string* error)
{
    return WriteAttribute(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error);
}

}  // namespace

// A uevent line "DEVNAME=hidg0" gives "/dev/hidg0"; 8 is the length of "DEVNAME=". If the uevent
// file is missing the loop never runs, and Create takes the empty result as "not there yet".
std::string CharDeviceNode(const std::string& majorMinor)
{
    std::ifstream uevent("/sys/dev/char/" + majorMinor + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line.starts_with("DEVNAME=")) return "/dev/" + line.substr(8);
    }
    return {};
}

std::unique_ptr<UsbGadget> UsbGadget::Create(const std::string& configfsRoot, const std::string& name,
                                             const std::string& udc, const std::vector<GadgetFunction>& functions,
                                             std::string* error)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<UsbGadget> gadget(new UsbGadget);
    gadget->root_ = configfsRoot + "/" + name;
    const std::string& root = gadget->root_;
    // A path is noted only after mkdir succeeded. If a gadget of this name already exists, the
    // call fails and Remove leaves that gadget alone.
    const auto makeFolder = [&](const std::string& path) {
        if (::mkdir(path.c_str(), 0755) != 0) {
            *error = "cannot create " + path + ": " + std::strerror(errno) +
                     (errno == ENOENT ? " (is configfs mounted and libcomposite loaded?)" : "");
            return false;
        }
        gadget->created_.push_back(path);
        return true;
    };
    const auto set = [&](const std::string& path, const std::string& text) {
        return WriteText(path, text, error);
    };

    // The chain stops at the first failure, whose message is then in `error`. Each folder has to
    // come before the attributes inside it, because configfs creates those together with the
    // folder.
    if (!makeFolder(root) || !set(root + "/idVendor", Hex4(DEVICE_VENDOR_ID)) ||
        !set(root + "/idProduct", Hex4(DEVICE_PRODUCT_ID)) || !set(root + "/bcdDevice", "0x0100") ||
        !set(root + "/bcdUSB", "0x0200") || !makeFolder(root + "/strings/0x409") ||
        !set(root + "/strings/0x409/manufacturer", "Kelvora") ||
        !set(root + "/strings/0x409/product", "Kelvora virtual foot switch") ||
        !set(root + "/strings/0x409/serialnumber", name) || !makeFolder(root + "/configs/c.1") ||
        !set(root + "/configs/c.1/MaxPower", "100") || !makeFolder(root + "/configs/c.1/strings/0x409") ||
        !set(root + "/configs/c.1/strings/0x409/configuration", "foot switch")) {
        return nullptr;
    }
    // usb_f_hid refuses changes to these attributes once the function is linked into a
    // configuration, so all functions are completed before the first link.
    for (const GadgetFunction& function : functions) {
        const std::string folder = root + "/functions/hid." + function.name;
        if (!makeFolder(folder) || !set(folder + "/subclass", std::to_string(function.subclass)) ||
            !set(folder + "/protocol", std::to_string(function.protocol)) ||
            !set(folder + "/report_length", std::to_string(function.reportLength)) ||
            !WriteAttribute(folder + "/report_desc", function.descriptor, error)) {
            return nullptr;
        }
        // Written only on request, so a kernel without this attribute still serves functions that
        // do not need it.
        if (function.noOutEndpoint && !set(folder + "/no_out_endpoint", "1")) {
            *error += " (this kernel's usb_f_hid may lack no_out_endpoint)";
            return nullptr;
        }
    }
    // The order of the links is the order of the interfaces.
    for (const GadgetFunction& function : functions) {
        const std::string link = root + "/configs/c.1/hid." + function.name;
        if (::symlink((root + "/functions/hid." + function.name).c_str(), link.c_str()) != 0) {
            *error = "cannot link " + link + ": " + std::strerror(errno);
            return nullptr;
        }
        // Links are noted after all folders, so Remove, going backwards, deletes them first;
        // configfs keeps a function folder that is still linked.
        gadget->created_.push_back(link);
    }
    if (!set(root + "/UDC", udc)) {
        *error += " (is the USB device controller " + udc + " there and free?)";
        return nullptr;
    }
    // Set only after the write succeeded, so Unbind does nothing for a gadget that was never
    // bound.
    gadget->bound_ = true;

    for (const GadgetFunction& function : functions) {
        const std::string majorMinor = ReadLine(root + "/functions/hid." + function.name + "/dev");
        // Each function gets its own deadline, so the waits can add up.
        const auto deadline = std::chrono::steady_clock::now() + kNodeWait;
        int fd = -1;
        std::string node;
        while (true) {
            node = CharDeviceNode(majorMinor);
            // The open is retried too, since sysfs may name the node before it can be opened.
            // O_NONBLOCK matters to VirtualFootSwitch::RunGadget, which reads until nothing is
            // left.
            if (!node.empty()) fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(kNodePollStep);
        }
        if (fd < 0) {
            *error = "cannot open the node of hid." + function.name + " (" + majorMinor + ", " +
                     (node.empty() ? std::string("no /dev node") : node + ": " + std::strerror(errno)) + ")";
            return nullptr;
        }
        gadget->fds_.push_back(fd);
        gadget->nodes_.push_back(node);
    }
    return gadget;
}

// A second call succeeds without writing. After a failure bound_ stays true, so the destructor
// tries again.
bool UsbGadget::Unbind(std::string* error)
{
    if (!bound_) return true;
    // configfs takes a line break as "no controller".
    if (!WriteText(root_ + "/UDC", "\n", error)) return false;
    bound_ = false;
    return true;
}

void UsbGadget::Remove()
{
    for (int fd : fds_) ::close(fd);
    fds_.clear();
    // A failed unbind does not stop the removal, and its message is dropped because a destructor
    // has nobody to return it to.
    std::string ignored;
    Unbind(&ignored);
    // Backwards, so that children go before their parents. lstat looks at the link itself; stat
    // would follow it and report the function's folder.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        struct stat info {};
        if (::lstat(it->c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            ::unlink(it->c_str());
        } else {
            ::rmdir(it->c_str());
        }
    }
    created_.clear();
}

UsbGadget::~UsbGadget()
{
    Remove();
}

}  // namespace kelvora::vfs
