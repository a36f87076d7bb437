// Runs a SQL file in DuckDB: node duckdb.mjs FILE.sql THREADS (0: all threads);
// node duckdb.mjs --version prints the library's version.
import { DuckDBInstance } from '@duckdb/node-api';
import { readFileSync } from 'node:fs';

const [file, threads] = process.argv.slice(2);
const options = Number(threads) > 0 ? { threads: String(threads) } : {};
const instance = await DuckDBInstance.create(':memory:', options);
const connection = await instance.connect();
if (file === '--version') {
  const reader = await connection.runAndReadAll('select version()');
  console.log(reader.getRows()[0][0]);
} else {
  for (const statement of readFileSync(file, 'utf8').split(';\n').filter((s) => s.trim()))
    await connection.run(statement);
}
