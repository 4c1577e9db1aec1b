// Loads the service modules: every *.mjs file of the services folder, in name order, each default-exporting
// { name, claims, signingService, handle, control?, reset? }.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const REQUIRED = ['claims', 'signingService', 'handle'];

export async function loadServiceModules(directory) {
  const files = readdirSync(directory).filter((file) => file.endsWith('.mjs')).sort();
  const modules = [];
  for (const file of files) {
    const module = (await import(pathToFileURL(join(directory, file)).href)).default;
    const missing = REQUIRED.filter((name) => typeof module?.[name] !== 'function');
    if (typeof module?.name !== 'string' || missing.length > 0) {
      throw new Error(`service module ${file} lacks ${typeof module?.name !== 'string' ? 'a name' : missing.join(', ')}`);
    }
    if (modules.some((other) => other.name === module.name)) {
      throw new Error(`service module ${file} repeats the name ${module.name}`);
    }
    modules.push(module);
  }
  return modules;
}
