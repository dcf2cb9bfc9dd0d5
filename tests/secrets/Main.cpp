#include "NoServiceChild.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
  // A copy of this program started by the tests for an unreachable service.
  if (argc == 2 && std::strcmp(argv[1], sylvenet::testing::KeychainChildArgument) == 0)
    return sylvenet::testing::RunKeychainChild();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
