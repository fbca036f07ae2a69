// The dynamic section and dynamic symbols of an ELF shared object of either
// class (32-bit i386, 64-bit x86-64), read from the file with <elf.h>'s
// records, in the byte order of the machine that reads it.
#ifndef TESTS_HOST_ELF_DYNAMIC_H
#define TESTS_HOST_ELF_DYNAMIC_H

#include <set>
#include <string>
#include <vector>

namespace elf_test {

struct DynamicInfo {
    bool valid = false;  // an ELF file with a dynamic section
    unsigned bits = 0;   // its class: 32 or 64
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
