#ifndef PKHSIM_SWEEP_TABLE_FILE_H_
#define PKHSIM_SWEEP_TABLE_FILE_H_

#include "model/floating_point_contract.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/file_writer.h"
#include "sweep/table.h"

namespace pkhsim::sweep {

// The file of a sweep's table, or of one shard of it, written as its points
// come as a file of a set (FileSet), put in place with the set's other
// files. Its bytes are what MergeShards reads and writes. Every member
// throws FileWriteError naming the path.
class TableFile {
 public:
  // Begins the file at `path` in `files`: the shard's first line when
  // `shard` is given, then the table's header line `header` (TableHeader).
  // A shard ends with ShardEndLine.
  TableFile(FileSet& files, const std::filesystem::path& path,
            const std::optional<ShardLabel>& shard, std::string_view header);
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Adds rows of the table (AppendPointRows): written as they are when
  // they are many, gathered into pieces of a mebibyte when they are few.
  void Add(std::string_view rows);

  // Writes what is left; the set then puts the file in place.
  void Finish();

 private:
  class Checksum;
  // Writes rows as Add describes.
  void Write(std::string_view rows);

  FileSet::File& file_;
  std::string pending_;
  // Of the rows, for a shard's last line; none for a whole table.
  std::unique_ptr<Checksum> checksum_;
};

}  // namespace pkhsim::sweep

#endif  // PKHSIM_SWEEP_TABLE_FILE_H_
