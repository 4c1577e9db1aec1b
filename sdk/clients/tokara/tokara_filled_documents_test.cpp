// Every result of the token-service client read from an XML reply that fills each of its members.
#include "sdk/clients/testing/filled_documents.h"
#include "sdk/clients/tokara/testing/tokara_model_printer.h"

#include <gtest/gtest.h>

namespace {

TEST(TokaraFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryQueryXmlResultFilled("sdk/clients/tokara/tokara_filled_documents.json",
                                                   Zuro::Tokara::Model::Testing::ResultPrinters());
}

}  // namespace
