// libmspack's records for section 1 (see lzx_records.h).
#include "chm/lzx/lzx_records.h"

#include "chm/lzx/mspack_memory_system.h"

namespace chm {
namespace {

// Copies the entry's name into `name_store` first and points filename at that copy, so the name
// lives as long as the records; the store must not be reassigned afterwards.
void Fill(mschmd_file* f, std::string* name_store, const DirectoryEntry& e, mschmd_section* section) {
  *name_store = e.name;
  f->next = nullptr;
  f->section = section;
  f->offset = static_cast<off_t>(e.offset);
  f->length = static_cast<off_t>(e.length);
  f->filename = name_store->data();
}

}  // namespace

void FillRecords(const LzxLayout& l, LzxRecords* r) {
  mschmd_header& h = r->header;
  h.version = l.itsf_version;
  h.filename = MspackMemorySystem::kInputName;
  h.length = static_cast<off_t>(l.file_size);
  h.files = nullptr;
  h.sysfiles = nullptr;
  // Both sections point back at this header, which is why the records are filled in place and
  // never copied.
  h.sec0.base.chm = &h;
  h.sec0.base.id = 0;
  h.sec0.offset = static_cast<off_t>(l.content_offset);
  h.sec1.base.chm = &h;
  h.sec1.base.id = 1;
  h.num_chunks = 0;
  h.index_root = 0xFFFFFFFF;
  h.first_pmgl = 0xFFFFFFFF;
  h.last_pmgl = 0xFFFFFFFF;
  h.chunk_cache = nullptr;
  // Each system file sits in section 0, its offset counted from sec0.offset.
  Fill(&r->content, &r->names[0], l.content_entry, &h.sec0.base);
  Fill(&r->control, &r->names[1], l.control_entry, &h.sec0.base);
  Fill(&r->reset_table, &r->names[2], l.reset_entry, &h.sec0.base);
  h.sec1.content = &r->content;
  h.sec1.control = &r->control;
  h.sec1.rtable = &r->reset_table;
  // Left null without usable span info; DecodeRange then needs a reset-table entry to start
  // afresh.
  h.sec1.spaninfo = nullptr;
  if (l.has_span_info) {
    Fill(&r->span_info, &r->names[3], l.span_entry, &h.sec0.base);
    h.sec1.spaninfo = &r->span_info;
  }
}

}  // namespace chm
