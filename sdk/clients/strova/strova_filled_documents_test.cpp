// Results of the object-storage client read from XML replies that fill each of their members.
#include "sdk/clients/strova/testing/strova_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(StrovaFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryRestXmlResultFilled("sdk/clients/strova/strova_filled_documents.json",
                                                  Zuro::Strova::Model::Testing::ResultPrinters());
}

}  // namespace
