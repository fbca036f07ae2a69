// The dynamic section and dynamic symbols of an x86-64 ELF shared object,
// read from the file with <elf.h>'s records.
#ifndef TESTS_HOST_ELF_DYNAMIC_H
#define TESTS_HOST_ELF_DYNAMIC_H

#include <set>
#include <string>
#include <vector>

namespace elf_test {

struct DynamicInfo {
    bool valid = false;  // an ELF64 file with a dynamic section
    std::vector<std::string> needed;
    std::string soname;
    std::string runpath;
    bool has_rpath = false;  // the older DT_RPATH
    // Global or weak symbols the object defines, and those it takes from others.
    std::set<std::string> defined;
    std::set<std::string> undefined;
};

DynamicInfo read_dynamic_info(const std::string &path);

}  // namespace elf_test

#endif
