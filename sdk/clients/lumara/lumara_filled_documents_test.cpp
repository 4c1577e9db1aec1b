// Every result of the query-service client read from a reply that fills each of its members.
#include "sdk/clients/lumara/testing/lumara_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(LumaraFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryJsonResultFilled("sdk/clients/lumara/lumara_filled_documents.json",
                                               Zuro::Lumara::Model::Testing::ResultPrinters());
}

}  // namespace
