// Creating a file with its contents atomically on Windows: CREATE_NEW under a temporary name,
// then SetFileInformationByHandle(FileRenameInfo) with ReplaceIfExists off. Renaming through the
// handle keeps the share mode over the whole life of the file; MoveFileEx would need the file
// closed, and another process could take it in between.
#include "platform/create_new_win32.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/env_error.h"
#include "platform/file_win32.h"
#include "platform/temporary_names.h"
#include "platform/wide_text_win32.h"

namespace platform {
namespace {

// Distinguishes the temporary names of creates running at once in this process; the process id
// distinguishes them from other processes'.
std::atomic<uint32_t> temporaryCounter{0};

// Creates a new file under a temporary name beside path. A name left by a process that crashed
// (with the same id, much earlier) is skipped, not reused.
std::unique_ptr<File> CreateTemporary(const std::string& path, OpenError& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary =
        TemporaryName(path, GetCurrentProcessId(), temporaryCounter.fetch_add(1));
    std::unique_ptr<File> file = OpenWin32File(temporary, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                               CREATE_NEW, OpenMode::ReadWrite, error);
    if (file || error != OpenError::Exists) return file;
  }
  NoteEnvError(SystemError{ERROR_FILE_EXISTS});
  error = OpenError::Other;
  return nullptr;
}

// Renames the file under handle to path, failing when anything exists there. The name is
// terminated as well as counted: some versions of Windows read it up to the terminator.
bool RenameWithoutReplacing(HANDLE handle, const std::wstring& path) {
  size_t nameBytes = path.size() * sizeof(wchar_t);
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
  FILE_RENAME_INFO info;
  std::memset(&info, 0, sizeof info);
  info.ReplaceIfExists = FALSE;
  info.RootDirectory = nullptr;
  info.FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(buffer.data(), &info, offsetof(FILE_RENAME_INFO, FileName));
  std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileName), path.data(), nameBytes);
  return SetFileInformationByHandle(handle, FileRenameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// Why the rename to path failed: a directory there is Other, as OpenExisting would call it;
// any other thing there is Exists.
OpenError ErrorFromRename(DWORD code, const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OpenError::Other : OpenError::Exists;
  }
  return code == ERROR_PATH_NOT_FOUND ? OpenError::NotFound : OpenError::Other;
}

// Deletes the file under handle once it is closed, whatever its name is by then.
void DeleteOnClose(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

std::unique_ptr<File> CreateNewWin32(const std::string& path, const uint8_t* contents,
                                     uint32_t size, OpenError& error) {
  NoteEnvError(SystemError{});
  // The rename through a handle takes a full path, which WideFilePath gives, in the form that has
  // no length limit.
  std::wstring fullPath;
  if (!WideFilePath(path, fullPath)) {
    NoteEnvError(SystemError{ERROR_INVALID_NAME});
    error = OpenError::Other;
    return nullptr;
  }
  std::unique_ptr<File> file = CreateTemporary(path, error);
  if (!file) return nullptr;
  HANDLE handle = HandleOf(*file);
  if ((size > 0 && !file->WriteAt(0, contents, size)) || !file->Flush()) {
    NoteEnvError(file->LastError());
    DeleteOnClose(handle);
    error = OpenError::Other;
    return nullptr;
  }
  if (!RenameWithoutReplacing(handle, fullPath)) {
    DWORD code = GetLastError();
    NoteEnvError(SystemError{code});
    DeleteOnClose(handle);
    error = ErrorFromRename(code, fullPath);
    return nullptr;
  }
  // The second flush commits the rename itself. Should it fail, the file goes again: nobody
  // else can have opened it meanwhile, since it is held.
  if (!file->Flush()) {
    NoteEnvError(file->LastError());
    DeleteOnClose(handle);
    error = OpenError::Other;
    return nullptr;
  }
  error = OpenError::None;
  return file;
}

}  // namespace platform
