#include "FailingSearchChild.h"
#include "NoServiceChild.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
  // Copies of this program started by the tests for an unreachable service
  // and for a service that refuses to search.
  if (argc == 2 && std::strcmp(argv[1], sylvenet::testing::KeychainChildArgument) == 0)
    return sylvenet::testing::RunKeychainChild();
  if (argc == 2 && std::strcmp(argv[1], sylvenet::testing::FailingSearchChildArgument) == 0)
    return sylvenet::testing::RunFailingSearchChild();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
