// Feeds arbitrary bytes to the BMP decoder: it must refuse them with a message or give a valid picture.
#include "fuzz/FuzzPictureFile.h"

#include "platform/PictureDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzPictureDecoder(&DecodeBmp, data, size);
    return 0;
}
