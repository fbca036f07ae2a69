// The runtime's registries (input formats, codecs, protocols) are lists linked
// through each record's own `next` field, kept by address.
#ifndef HOST_RUNTIME_REGISTRY_LIST_H
#define HOST_RUNTIME_REGISTRY_LIST_H

namespace avruntime {

// Appends `record` at the tail, so iteration follows registration order;
// registering a record already in the list changes nothing.
template <typename Record>
void append_once(Record *&first, Record *record)
{
    Record **link = &first;
    for (; *link; link = &(*link)->next) {
        if (*link == record)
            return;
    }
    record->next = nullptr;
    *link = record;
}

}  // namespace avruntime

#endif
