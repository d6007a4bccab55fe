#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/core/reader/reader.h"

namespace corvane::core {

/// Reads a whole file into memory; nullopt when it cannot be read (a directory included). Works on
/// anything that can be read from start to end: regular files, pipes, FIFOs, /dev/stdin, /proc files.
std::optional<std::string> read_file(const std::string& path);

/// The bytes of a file for the readers: a large regular file is mapped (private, read-only), so a
/// reader can give back the pages it has read (see InputMemory) and the file is never copied;
/// anything else, small files included, is read into memory.
class InputFile {
public:
    /// Regular files of at least this many bytes are mapped: below it reading takes a few
    /// milliseconds and the table, not the file, is what costs memory.
    static constexpr std::size_t MAP_FROM_BYTES = std::size_t{4} << 20;

    /// Opens the file at path, mapping it when it is regular and at least map_from bytes long;
    /// nullopt when it cannot be read.
    static std::optional<InputFile> open(const std::string& path, std::size_t map_from = MAP_FROM_BYTES);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    /// The file's bytes: its size when it was opened, for a mapped file.
    std::string_view bytes() const { return mapping_ != nullptr ? std::string_view(mapping_, mapped_bytes_) : read_; }
    /// How the readers may treat the bytes' memory.
    InputMemory memory() const { return mapping_ != nullptr ? InputMemory::mapped_file : InputMemory::owned; }
    /// True when the mapped file shrank while it was read: its lost bytes read as NUL, so the bytes
    /// read were not the file's.
    bool shrank() const;

private:
    InputFile() = default;
    void close();

    std::string read_;
    const char* mapping_ = nullptr;
    std::size_t mapped_bytes_ = 0;
    int slot_ = -1;  // the mapping's entry in the table the bus-error handler consults
};

}  // namespace corvane::core
