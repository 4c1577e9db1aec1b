// Every result of the portal client read from a reply that fills each of its members.
#include "sdk/clients/avenor/testing/avenor_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(AvenorFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryJsonResultFilled("sdk/clients/avenor/avenor_filled_documents.json",
                                               Zuro::Avenor::Model::Testing::ResultPrinters());
}

}  // namespace
