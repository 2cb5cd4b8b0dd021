import { defineConfig } from "vitest/config";

// The native side embeds ui/dist as it is: one page at the root, a small loader
// script that pulls in the lazily loaded App chunk and its style sheet, and the
// brand images and favicon copied from public/.
export default defineConfig({
  base: "/",
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
