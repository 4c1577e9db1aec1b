// Every result of the portal administration client read from a reply that fills each of its members.
#include "sdk/clients/avenor-admin/testing/avenor_admin_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(AvenorAdminFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryJsonResultFilled("sdk/clients/avenor-admin/avenor_admin_filled_documents.json",
                                               Zuro::AvenorAdmin::Model::Testing::ResultPrinters());
}

}  // namespace
