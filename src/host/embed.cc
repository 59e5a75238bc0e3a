/*
 * Exposes the generated file array and its count as one span.
 */
#include "host/embed.h"

namespace embed {

std::span<const File> FileSystemWWW() { return {generated::kFiles, generated::kFileCount}; }

}  // namespace embed
