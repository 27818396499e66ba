#pragma once
// A test in a directory of its own, emptied before and removed after, with the
// screen reset around it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/screen.h"

namespace kora {

class ScratchDirTest : public ::testing::Test {
  protected:
    explicit ScratchDirTest(const std::string& prefix) : prefix_(prefix) {}
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / (prefix_ + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        screen().reset();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        screen().reset();
    }

    std::filesystem::path dir_;

  private:
    std::string prefix_;
};

} // namespace kora
