// The registries (codecs, input formats, protocols) are lists linked through
// each record's own `next` field and kept by address.
#ifndef HOST_RUNTIME_REGISTRY_LIST_H
#define HOST_RUNTIME_REGISTRY_LIST_H

namespace avruntime {

// Appends `record` at the end and stores NULL into its `next`, as the real
// registration functions do: there is no duplicate check, so registering a
// record that is already listed, and not last, cuts off the records after it.
template <typename Record>
void append_record(Record *&first, Record *record)
{
    Record **link = &first;
    while (*link)
        link = &(*link)->next;
    *link = record;
    record->next = nullptr;
}

}  // namespace avruntime

#endif
