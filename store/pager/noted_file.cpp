// The store file that records its failures.
#include "store/pager/noted_file.h"

namespace {

class NotedFile : public platform::File {
 public:
  NotedFile(std::unique_ptr<platform::File> inner, const std::string& storePath, Failure& sink)
      : file(std::move(inner)), path(storePath), failure(sink) {}

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    if (file->ReadAt(offset, data, count)) return true;
    if (file->LastError().Known()) return Noted("cannot read");
    // A read the system did not fail ran into the end of the file. The store holds its file, so
    // nobody cut it meanwhile: what sent the read there is a block link or an entry of the
    // file's own.
    NoteDamage(&failure, "is a damaged store: its index points past the end of the file", path);
    return false;
  }
  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    return file->WriteAt(offset, data, count) || Noted("cannot write");
  }
  bool Flush() override { return file->Flush() || Noted("cannot flush"); }
  bool GetSize(uint32_t& size) override {
    return file->GetSize(size) || Noted("cannot get its size");
  }
  bool SetEnd(uint32_t size) override {
    return file->SetEnd(size) || Noted("cannot change its size");
  }
  platform::SystemError LastError() const override { return file->LastError(); }

 private:
  bool Noted(const char* what) {
    NoteFailure(&failure, what, path, file->LastError());
    return false;
  }

  std::unique_ptr<platform::File> file;
  const std::string path;
  Failure& failure;
};

}  // namespace

std::unique_ptr<platform::File> NoteFailuresOf(std::unique_ptr<platform::File> file,
                                               const std::string& path, Failure& failure) {
  return std::unique_ptr<platform::File>(new NotedFile(std::move(file), path, failure));
}
