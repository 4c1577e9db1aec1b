#include "src/lib/metadata_fetcher/driver_info_answers.h"

#include "src/lib/attribute_value.h"
#include "src/lib/driver_constants.h"
#include "src/lib/driver.h"
#include "src/lib/sql_exception.h"

#include <sqlext.h>

SQLRETURN PassDriverAndDataSourceInfoToUser(InfoRequest& request, const ConnectionSettings& settings) {
    LOG_DEBUG("PassDriverAndDataSourceInfoToUser", "Processing driver/data source info request for type:",
              request.info_type);
    switch (request.info_type) {
        case SQL_DRIVER_ODBC_VER: request.value = kOdbcVersionShort; return SQL_SUCCESS;
        case SQL_DBMS_NAME: request.value = kDbmsName; return SQL_SUCCESS;
        default: ThrowSqlException("Optional feature not implemented", "HYC00");
    }
}
