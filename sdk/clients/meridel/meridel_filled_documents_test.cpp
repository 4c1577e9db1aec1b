// Results of the data-governance client read from a reply that fills each of its members.
#include "sdk/clients/meridel/testing/meridel_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(MeridelFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryJsonResultFilled("sdk/clients/meridel/meridel_filled_documents.json",
                                               Zuro::Meridel::Model::Testing::ResultPrinters());
}

}  // namespace
