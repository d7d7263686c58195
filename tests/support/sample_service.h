// A service entry as a command line gives it, for the tool's tests and the fuzzers alike: the
// words after the program name that give it to a command, and the 193-byte entry the tool must
// store for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/service_entry.h"

namespace support {

struct SampleService {
  std::string name;
  std::vector<std::string> gather;
  std::vector<std::string> service;
  std::string dll;
  int32_t attribs;
  int32_t bitmap;
  int32_t text;

  // The command word (ADD, DEL, CHANGE) and the arguments after it.
  std::vector<std::string> Args(const std::string& command) const {
    std::vector<std::string> args = {command, std::to_string(gather.size()),
                                     std::to_string(service.size()), name};
    args.insert(args.end(), gather.begin(), gather.end());
    args.insert(args.end(), service.begin(), service.end());
    args.push_back(dll);
    args.push_back(std::to_string(attribs));
    args.push_back(std::to_string(bitmap));
    args.push_back(std::to_string(text));
    return args;
  }

  // The entry, with both extra ids set to the text id as the tool sets them.
  std::vector<uint8_t> Entry() const {
    std::vector<uint8_t> entry(service_entry::Size);
    BuildServiceEntry(entry.data(), static_cast<int32_t>(gather.size()),
                      static_cast<int32_t>(service.size()), name.c_str(), Join(gather).c_str(),
                      Join(service).c_str(), dll.c_str(), attribs, bitmap, text, text, text);
    return entry;
  }

  static std::string Join(const std::vector<std::string>& words) {
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i];
    return line;
  }
};

}  // namespace support
