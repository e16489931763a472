import { defineConfig } from 'vite';
import { readFileSync } from 'node:fs';

// The program's one version number is set in CMake; the page's footer shows it.
const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
const version = /project\(duskpane VERSION ([0-9.]+)/.exec(cmake)?.[1] ?? '';

// The native build embeds dist/ and serves it from its root, so asset names
// are fixed: the same source always gives the same files.
export default defineConfig({
  base: '/',
  define: { __DP_VERSION__: JSON.stringify(version) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
});
