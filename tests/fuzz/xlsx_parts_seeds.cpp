// Turns workbooks into seeds for the part-list target: `xlsx_parts_seeds OUT_DIR WORKBOOK...`
// writes OUT_DIR/<workbook file name> holding the workbook's known parts in part-list form.

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

/// The parts of the workbook at path that the target can name; empty when it is no zip.
std::vector<std::pair<std::string, std::string>> known_parts(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> parts;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr)
        return parts;
    for (std::string_view name : corvane::fuzz::workbook_part_names()) {
        zip_file_t* file = zip_fopen(archive, std::string(name).c_str(), ZIP_FL_NOCASE);
        if (file == nullptr)
            continue;
        std::string content;
        char buffer[65536];
        zip_int64_t count = 0;
        while ((count = zip_fread(file, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<std::size_t>(count));
        zip_fclose(file);
        parts.emplace_back(std::string(name), std::move(content));
    }
    zip_discard(archive);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: xlsx_parts_seeds OUT_DIR WORKBOOK...\n";
        return 2;
    }
    std::filesystem::path out_dir = argv[1];
    std::filesystem::create_directories(out_dir);
    for (int i = 2; i < argc; ++i) {
        auto parts = known_parts(argv[i]);
        if (parts.empty())
            continue;
        std::ofstream out(out_dir / std::filesystem::path(argv[i]).filename(), std::ios::binary);
        out << corvane::fuzz::join_parts(parts);
    }
    return 0;
}
