// Every result of the portal OIDC client read from a reply that fills each of its members.
#include "sdk/clients/avenor-oidc/testing/avenor_oidc_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(AvenorOidcFilledDocumentsTest, EveryResultReadsEveryMemberWithItsKind) {
    Zuro::Testing::ExpectEveryJsonResultFilled("sdk/clients/avenor-oidc/avenor_oidc_filled_documents.json",
                                               Zuro::AvenorOIDC::Model::Testing::ResultPrinters());
}

}  // namespace
