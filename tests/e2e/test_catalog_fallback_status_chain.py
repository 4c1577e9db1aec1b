"""The columns of a table read through the catalog-service fallback when the catalog service describes the
table with a pending change: a status whose details hold the table as changed, three levels deep. The
driver reads the columns of the table itself, whatever its status holds."""

import json

from test_catalog import SUB_CATALOG, attached_sub_catalog, ledra_targets, run_calls


def test_columns_of_a_table_with_a_status_chain_come_through_the_catalog_service(odbc_sandbox, service):  # noqa: F811
    with attached_sub_catalog(odbc_sandbox, service, "CREATE SCHEMA {catalog}.crm",
                              "CREATE TABLE {catalog}.crm.pending_change (change_id BIGINT, note VARCHAR, "
                              "applied_on DATE)"):
        service.control("POST", "query/deny-catalog", {"catalog": SUB_CATALOG})
        [columns] = run_calls(odbc_sandbox, service,
                              ["columns", {"catalog": SUB_CATALOG, "schema": "crm", "table": "pending_change"}])
        assert [(row[2], row[3], row[4]) for row in columns["rows"]] == [
            ("pending_change", "change_id", -5), ("pending_change", "note", 12), ("pending_change", "applied_on", 91)]

        calls = ledra_targets(service)
        assert "ZUROLedra.GetTables" in {entry["target"] for entry in calls} or \
            "ZUROLedra.GetTable" in {entry["target"] for entry in calls}
        assert all(entry["verification"]["ok"] for entry in calls)
        assert all(json.loads(entry["body"]).get("CatalogId") == SUB_CATALOG for entry in calls
                   if entry["target"] != "ZUROLedra.GetCatalogs")
