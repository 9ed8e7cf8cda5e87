#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "store/sealed_settings.h"
#include "store/store_key.h"

namespace tavero {
namespace {

// Values whose sealed form would be one byte over the size a settings file is
// still read back at are refused when sealing, so a write never reports
// success for a file the next start cannot open. (Half a gigabyte of
// settings: only this edge needs it. Sealing the largest values that fit
// takes four times as much memory and is left out.)
TEST(SealedSettingsLimit, AFileTooLargeToReadBackIsNeverSealed) {
  const StoreKey key = generateStoreKey();
  // Four bytes of count, then a length and the bytes of the key and the value.
  const std::size_t largestValue = kSealedMaxSize - kSealedHeaderSize - kSealedTagSize - 4 - 8 - 1;
  SettingsMap values;
  values["k"].assign(largestValue + 1, 'v');
  EXPECT_THROW(sealSettings(values, key), std::runtime_error);
}

}  // namespace
}  // namespace tavero
