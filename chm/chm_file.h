// Opens a compiled-help (CHM, ITSF) file as a tree of storages and streams:
// its directory below "/", folders as storages, files as streams with their
// sizes, in directory order. The headers and the directory are read here,
// defensively; files in content section 1 are decompressed by the LZX
// decoder (lzx_section.h), once, from the first read of one of their streams.
#pragma once

#include <memory>
#include <string>

#include "chm/chm_options.h"
#include "common/byte_source.h"
#include "common/storage_tree.h"

namespace chm {

// Null, with a message naming what and where, when the source is not a
// compiled-help file or its headers or directory are damaged or cut off.
// Streams whose data is damaged or cut off still appear with their declared
// sizes; reading them delivers what exists and then fails. The tree and its
// readers keep the source alive; readers may outlive the tree.
// `options` say how section 1 is decoded and where its decoded bytes wait
// (chm_options.h); the decoders stop when the tree goes.
std::unique_ptr<container::StorageTree> OpenChmFile(std::shared_ptr<const container::ByteSource> source,
                                                    std::string* error, ChmOptions options = {});

}  // namespace chm
