// Results of the catalog client read from replies that fill each of their members.
#include "sdk/clients/ledra/testing/ledra_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(LedraFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryJsonResultFilled("sdk/clients/ledra/ledra_filled_documents.json",
                                               Zuro::Ledra::Model::Testing::ResultPrinters());
}

}  // namespace
