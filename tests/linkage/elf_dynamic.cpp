/*
 * Reads a whole file into memory, checks that it is 64-bit ELF, copies out its section headers and
 * walks them once to fill a DynamicInfo. A dynamic section gives the needed libraries, soname and
 * run paths; a dynamic symbol table gives the defined and undefined names. Both take their strings
 * from the section their sh_link points to. A missing file reads as empty, so it fails the header
 * check and comes back with valid still false.
 */
#include "elf_dynamic.h"

#include <elf.h>
#include <string.h>

#include <fstream>
#include <iterator>

namespace elf_test {
namespace {

template <typename Record>
bool read_record(const std::vector<char> &file, uint64_t offset, Record *out)
{
    // Comparing offset first keeps the subtraction from wrapping. With a 60-byte file, a 64-byte
    // header at offset 0 is refused because 60 - 0 < 64.
    if (offset > file.size() || file.size() - offset < sizeof(Record))
        return false;
    // Copying avoids a cast, since offset need not be aligned for Record.
    memcpy(out, file.data() + offset, sizeof(Record));
    return true;
}

// The NUL-terminated string at `index` of the string table section `table`.
std::string string_at(const std::vector<char> &file, const Elf64_Shdr &table, uint64_t index)
{
    if (index >= table.sh_size || table.sh_offset + table.sh_size > file.size())
        return std::string();
    const char *start = file.data() + table.sh_offset + index;
    // An unterminated string ends at the table's end.
    return std::string(start, strnlen(start, table.sh_size - index));
}

}  // namespace

DynamicInfo read_dynamic_info(const std::string &path)
{
    DynamicInfo info;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    // The entry size must match because the loop below steps by sizeof(Elf64_Shdr).
    if (!read_record(file, 0, &header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return info;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!read_record(file, header.e_shoff + i * sizeof(Elf64_Shdr), &sections[i]))
            return info;
    }
    for (const Elf64_Shdr &section : sections) {
        if (section.sh_link >= sections.size())
            continue;
        const Elf64_Shdr &strings = sections[section.sh_link];
        if (section.sh_type == SHT_DYNAMIC) {
            info.valid = true;
            // A partial entry at the end is ignored: with 16-byte entries, a 40-byte section is
            // read at 0 and 16 only.
            for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry;
                // DT_NULL ends the array, so anything after it is padding.
                if (!read_record(file, section.sh_offset + at, &entry) || entry.d_tag == DT_NULL)
                    break;
                if (entry.d_tag == DT_NEEDED)
                    info.needed.push_back(string_at(file, strings, entry.d_un.d_val));
                else if (entry.d_tag == DT_SONAME)
                    info.soname = string_at(file, strings, entry.d_un.d_val);
                else if (entry.d_tag == DT_RUNPATH)
                    info.runpath = string_at(file, strings, entry.d_un.d_val);
                else if (entry.d_tag == DT_RPATH)
                    info.has_rpath = true;
            }
        } else if (section.sh_type == SHT_DYNSYM) {
            // Entry 0 is the null symbol.
            for (uint64_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= section.sh_size;
                 at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                if (!read_record(file, section.sh_offset + at, &symbol))
                    break;
                const unsigned binding = ELF64_ST_BIND(symbol.st_info);
                if (binding != STB_GLOBAL && binding != STB_WEAK)
                    continue;
                const std::string name = string_at(file, strings, symbol.st_name);
                // An undefined section index marks an import; any other index counts as a
                // definition.
                if (symbol.st_shndx == SHN_UNDEF)
                    info.undefined.insert(name);
                else
                    info.defined.insert(name);
            }
        }
    }
    return info;
}

}  // namespace elf_test
