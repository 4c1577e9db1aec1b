// Every result of the lake-permission client read from a reply that fills each of its members.
#include "sdk/clients/lochmere/testing/lochmere_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(LochmereFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryJsonResultFilled("sdk/clients/lochmere/lochmere_filled_documents.json",
                                               Zuro::Lochmere::Model::Testing::ResultPrinters());
}

}  // namespace
