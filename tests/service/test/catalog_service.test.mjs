// The catalog service's listings over a small catalog view: sub-catalogs, paging, filters and refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cannedAnswers, catalogNameOf, LedraCatalogs, PENDING_CHANGE_TABLE } from '../src/services/catalog_service.mjs';

function fakeView() {
  const column = (Name, Type) => ({ Name, Type });
  const tables = {
    'remote/sales|web': [
      { Name: 'orders', TableType: 'EXTERNAL_TABLE', Columns: [column('id', 'int')], PartitionKeys: [column('day', 'date')] },
      { Name: 'order_items', TableType: 'EXTERNAL_TABLE', Columns: [column('id', 'int')], PartitionKeys: [] },
      { Name: 'v_orders', TableType: 'VIRTUAL_VIEW', Columns: [], PartitionKeys: [] },
    ],
  };
  return {
    catalogNames: async () => ['ZuroDataCatalog', 'remote/sales', 'remote/sales/eu'],
    schemaNames: async (catalog) => (catalog === 'remote/sales' ? ['web', 'app'] : ['default']),
    tablesOf: async (catalog, schema) => tables[`${catalog}|${schema}`] ?? [],
  };
}

test('a catalog id names its catalog after the account number', () => {
  const cases = [['123456789012:remote/sales', 'remote/sales'], ['remote/sales', 'remote/sales'],
    ['123456789012:', ''], ['', undefined], [undefined, undefined]];
  for (const [id, expected] of cases) assert.equal(catalogNameOf(id), expected, String(id));
});

test('GetCatalogs lists the sub-catalogs page by page', async () => {
  const ledra = new LedraCatalogs(fakeView());
  const first = await ledra.getCatalogs({ Recursive: true, MaxResults: 1 });
  assert.deepEqual(first.CatalogList.map((c) => c.CatalogId), ['123456789012:remote/sales']);
  const second = await ledra.getCatalogs({ Recursive: true, MaxResults: 1, NextToken: first.NextToken });
  assert.deepEqual(second.CatalogList.map((c) => c.CatalogId), ['123456789012:remote/sales/eu']);
  assert.equal(second.NextToken, undefined);
  const direct = await ledra.getCatalogs({ ParentCatalogId: '123456789012:remote/sales' });
  assert.deepEqual(direct.CatalogList.map((c) => c.Name), ['eu']);
});

test('GetTables filters by expression and describes storage and partition columns', async () => {
  const ledra = new LedraCatalogs(fakeView());
  const result = await ledra.getTables({ CatalogId: 'remote/sales', DatabaseName: 'web', Expression: 'order.*' });
  assert.deepEqual(result.TableList.map((t) => t.Name), ['orders', 'order_items']);
  assert.deepEqual(result.TableList[0].StorageDescriptor.Columns, [{ Name: 'id', Type: 'int' }]);
  assert.deepEqual(result.TableList[0].PartitionKeys, [{ Name: 'day', Type: 'date' }]);
  const table = await ledra.getTable({ CatalogId: '123456789012:remote/sales', DatabaseName: 'web', Name: 'v_orders' });
  assert.equal(table.Table.TableType, 'VIRTUAL_VIEW');
});

test('refusals and unknown names carry the service error types', async () => {
  const ledra = new LedraCatalogs(fakeView());
  ledra.deny('remote/sales', ['GetDatabases']);
  const cases = [
    [() => ledra.getDatabases({ CatalogId: 'remote/sales' }), 'AccessDeniedException'],
    [() => ledra.getDatabases({ CatalogId: 'nowhere' }), 'EntityNotFoundException'],
    [() => ledra.getTables({ CatalogId: 'remote/sales', DatabaseName: 'nothing' }), 'EntityNotFoundException'],
    [() => ledra.getTable({ CatalogId: 'remote/sales', DatabaseName: 'web', Name: 'gone' }), 'EntityNotFoundException'],
    [() => ledra.getTables({ CatalogId: 'remote/sales', DatabaseName: 'web', Expression: '(' }), 'InvalidInputException'],
    [() => ledra.getCatalogs({ NextToken: 'not-a-token' }), 'InvalidInputException'],
    [() => ledra.getCatalogs({ MaxResults: 0 }), 'InvalidInputException'],
  ];
  for (const [call, type] of cases) await assert.rejects(call, (error) => error.type === type);
  // Only the operation named is refused.
  assert.equal((await ledra.getTables({ CatalogId: 'remote/sales', DatabaseName: 'web' })).TableList.length, 3);
});

test('a table with a pending change carries its status three levels deep', async () => {
  const view = fakeView();
  const tablesOf = view.tablesOf;
  view.tablesOf = async (catalog, schema) => [...await tablesOf(catalog, schema),
    { Name: PENDING_CHANGE_TABLE, TableType: 'EXTERNAL_TABLE', Columns: [{ Name: 'id', Type: 'int' }], PartitionKeys: [] }];
  const ledra = new LedraCatalogs(view);
  const { Table: table } = await ledra.getTable({ CatalogId: 'remote/sales', DatabaseName: 'web', Name: PENDING_CHANGE_TABLE });
  let level = table;
  for (let depth = 3; depth >= 1; depth -= 1) {
    assert.equal(level.Status.State, 'IN_PROGRESS');
    level = level.Status.Details.RequestedChange;
    assert.equal(level.Description, `change ${depth}`);
    assert.deepEqual(level.StorageDescriptor.Columns, [{ Name: 'id', Type: 'int' }]);
  }
  assert.equal(level.Status, undefined);
});

test('every other operation answers the top-level keys of its result, each of its kind', () => {
  const description = {
    enums: { State: ['READY', 'GONE'] },
    results: { ThingResult: ['Name string', 'State enum<State>', 'Items list<Thing>', 'Tags map<string>', 'At timestamp'] },
    operations: { Operation001: { position: 1, result: 'ThingResult' }, Operation002: { position: 2, result: 'AcknowledgementResult' } },
  };
  const answers = cannedAnswers(description);
  assert.deepEqual(answers.get('Operation001'), { Name: 'text', State: 'READY', Items: [], Tags: {}, At: 1700000000.25 });
  assert.deepEqual(answers.get('Operation002'), {});
});
