/*
 * Extracts the dynamic entries and dynamic symbols of an ELF file by walking its section headers.
 * read_dynamic_info loads the whole file, checks the magic and uses the class byte to choose the
 * 32-bit or 64-bit instantiation of read_sections. That function copies each record out through
 * read_record and looks names up in the string table the section links to. A failed read ends the
 * walk or the current section and keeps what was gathered so far, so callers check `valid` before
 * relying on the rest.
 */
#include "elf_dynamic.h"

#include <elf.h>
#include <string.h>

#include <fstream>
#include <iterator>

namespace elf_test {
namespace {

// <elf.h>'s records of each file class, so that one reader serves the
// 32-bit objects of i386 and the 64-bit ones of x86-64.
struct Elf32 {
    using Header = Elf32_Ehdr;
    using Section = Elf32_Shdr;
    using Dynamic = Elf32_Dyn;
    using Symbol = Elf32_Sym;
    static constexpr unsigned bits = 32;
    // The binding is the upper four bits of st_info: 0x12 gives 1, STB_GLOBAL.
    static unsigned binding(unsigned char info) { return ELF32_ST_BIND(info); }
};

struct Elf64 {
    using Header = Elf64_Ehdr;
    using Section = Elf64_Shdr;
    using Dynamic = Elf64_Dyn;
    using Symbol = Elf64_Sym;
    static constexpr unsigned bits = 64;
    static unsigned binding(unsigned char info) { return ELF64_ST_BIND(info); }
};

// Copies a record out, so `offset` need not be aligned for its type. Subtracting after the first
// test avoids the overflow that offset + sizeof(Record) could have: a 64-byte header in a 50-byte
// file is refused because 50 - 0 < 64.
template <typename Record>
bool read_record(const std::vector<char> &file, uint64_t offset, Record *out)
{
    if (offset > file.size() || file.size() - offset < sizeof(Record))
        return false;
    memcpy(out, file.data() + offset, sizeof(Record));
    return true;
}

// The NUL-terminated string at `index` of the string table section `table`.
template <typename Section>
std::string string_at(const std::vector<char> &file, const Section &table, uint64_t index)
{
    if (index >= table.sh_size || table.sh_offset + table.sh_size > file.size())
        return std::string();
    const char *start = file.data() + table.sh_offset + index;
    // A string without a terminator stops at the end of the table.
    return std::string(start, strnlen(start, table.sh_size - index));
}

template <typename Elf>
DynamicInfo read_sections(const std::vector<char> &file)
{
    using Section = typename Elf::Section;
    using Dynamic = typename Elf::Dynamic;
    using Symbol = typename Elf::Symbol;
    DynamicInfo info;
    info.bits = Elf::bits;
    typename Elf::Header header;
    // The loop below steps by sizeof(Section), so a table with another entry size cannot be read.
    // `valid` is still false here, though `bits` is set.
    if (!read_record(file, 0, &header) || header.e_shentsize != sizeof(Section))
        return info;
    std::vector<Section> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!read_record(file, header.e_shoff + i * sizeof(Section), &sections[i]))
            return info;
    }
    for (const Section &section : sections) {
        // For both section types handled below, sh_link is the index of their string table.
        if (section.sh_link >= sections.size())
            continue;
        const Section &strings = sections[section.sh_link];
        if (section.sh_type == SHT_DYNAMIC) {
            // The section's presence is enough, even if no entry can be read.
            info.valid = true;
            for (uint64_t at = 0; at + sizeof(Dynamic) <= section.sh_size; at += sizeof(Dynamic)) {
                Dynamic entry;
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
            for (uint64_t at = sizeof(Symbol); at + sizeof(Symbol) <= section.sh_size; at += sizeof(Symbol)) {
                Symbol symbol;
                if (!read_record(file, section.sh_offset + at, &symbol))
                    break;
                const unsigned binding = Elf::binding(symbol.st_info);
                // Local symbols take no part in linking between objects.
                if (binding != STB_GLOBAL && binding != STB_WEAK)
                    continue;
                // The bare name: symbol versions are kept in sections of their own, not in this
                // string.
                const std::string name = string_at(file, strings, symbol.st_name);
                if (symbol.st_shndx == SHN_UNDEF)
                    info.undefined.insert(name);
                else
                    info.defined.insert(name);
            }
        }
    }
    return info;
}

}  // namespace

DynamicInfo read_dynamic_info(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned char ident[EI_NIDENT];
    // `Record` is deduced as the whole 16-byte array. A file that cannot be opened reads as empty
    // and fails here, giving an invalid result.
    if (!read_record(file, 0, &ident) || memcmp(ident, ELFMAG, SELFMAG) != 0)
        return DynamicInfo();
    if (ident[EI_CLASS] == ELFCLASS32)
        return read_sections<Elf32>(file);
    if (ident[EI_CLASS] == ELFCLASS64)
        return read_sections<Elf64>(file);
    return DynamicInfo();
}

}  // namespace elf_test
