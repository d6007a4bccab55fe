#include "corvane/core/reader/input_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

#include "corvane/core/reader/formats.h"

namespace corvane::core {
namespace {

// A file truncated under its mapping raises SIGBUS where its lost pages are touched. Readers run
// on the pool's threads deep inside parsers, so rather than unwinding, the handler maps zeros over
// the lost end and lets the reading finish; the caller then learns from shrank() that the bytes
// were not the file's. The handler finds the mapping in a fixed table, the only state it may read.
struct MappingSlot {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> shrank{false};
};

constexpr int SLOT_COUNT = 64;
MappingSlot mapping_slots[SLOT_COUNT];
std::uintptr_t page_bytes = 4096;
struct sigaction previous_bus_action;

void on_bus_error(int signal, siginfo_t* info, void*) {
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappingSlot& slot : mapping_slots) {
        std::uintptr_t begin = slot.begin.load();
        std::uintptr_t end = slot.end.load();
        if (address < begin || address >= end)
            continue;
        std::uintptr_t page = address & ~(page_bytes - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            slot.shrank.store(true);
            return;
        }
    }
    // Not a mapped input's fault: give it to whatever handled it before (by default, the end of
    // the process), raised again for when it was sent rather than caused.
    sigaction(signal, &previous_bus_action, nullptr);
    raise(signal);
}

void install_bus_error_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        page_bytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous_bus_action);
    });
}

int take_slot() {
    for (int index = 0; index < SLOT_COUNT; ++index) {
        bool expected = false;
        if (mapping_slots[index].taken.compare_exchange_strong(expected, true))
            return index;
    }
    return -1;
}

/// A private read-only mapping of the regular file at path and its size; nothing when it is not
/// a regular file of at least map_from bytes or cannot be mapped.
std::optional<std::pair<const char*, std::size_t>> map_file(const std::string& path, std::size_t map_from) {
    struct stat status {};
    // stat, not open, first: opening a FIFO to look at it would take its data from the reading.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<std::pair<const char*, std::size_t>> mapped;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        static_cast<std::uintmax_t>(status.st_size) >= map_from) {
        auto size = static_cast<std::size_t>(status.st_size);
        void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (address != MAP_FAILED)
            mapped.emplace(static_cast<const char*>(address), size);
    }
    ::close(descriptor);
    return mapped;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return std::nullopt;  // a directory opens as a stream of nothing on Linux
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    // Read into a buffer of the file's size: a growing buffer would copy the file several times
    // and, while growing, hold it nearly twice.
    std::uintmax_t size = std::filesystem::file_size(path, error);
    std::string bytes(error ? 0 : static_cast<std::size_t>(size), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    // Whatever the size did not tell (a file still growing, a pipe) follows in blocks.
    char block[1 << 16];
    while (stream) {
        stream.read(block, sizeof block);
        bytes.append(block, static_cast<std::size_t>(stream.gcount()));
    }
    if (stream.bad())
        return std::nullopt;
    return bytes;
}

std::optional<InputFile> InputFile::open(const std::string& path, std::size_t map_from) {
    InputFile file;
    install_bus_error_handler();
    int slot = take_slot();
    if (slot >= 0) {
        if (auto mapped = map_file(path, map_from)) {
            file.mapping_ = mapped->first;
            file.mapped_bytes_ = mapped->second;
            file.slot_ = slot;
            auto begin = reinterpret_cast<std::uintptr_t>(file.mapping_);
            mapping_slots[slot].end.store(begin + file.mapped_bytes_);
            mapping_slots[slot].begin.store(begin);
            return file;
        }
        mapping_slots[slot].taken.store(false);
    }
    auto bytes = read_file(path);
    if (!bytes)
        return std::nullopt;
    file.read_ = std::move(*bytes);
    return file;
}

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this == &other)
        return *this;
    close();
    read_ = std::move(other.read_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_bytes_ = std::exchange(other.mapped_bytes_, 0);
    slot_ = std::exchange(other.slot_, -1);
    return *this;
}

InputFile::~InputFile() { close(); }

bool InputFile::shrank() const { return slot_ >= 0 && mapping_slots[slot_].shrank.load(); }

void InputFile::close() {
    if (mapping_ == nullptr)
        return;
    MappingSlot& slot = mapping_slots[slot_];
    slot.begin.store(0);
    slot.end.store(0);
    munmap(const_cast<char*>(mapping_), mapped_bytes_);
    slot.shrank.store(false);
    slot.taken.store(false);
    mapping_ = nullptr;
    mapped_bytes_ = 0;
    slot_ = -1;
}

namespace detail {

void release_file_pages(std::string_view part) {
    static const auto page_bytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(part.data());
    const std::uintptr_t first = (begin + page_bytes - 1) & ~(page_bytes - 1);
    const std::uintptr_t last = (begin + part.size()) & ~(page_bytes - 1);
    // Only whole pages inside the part, so a neighbouring part's pages stay with their reader.
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace detail

}  // namespace corvane::core
